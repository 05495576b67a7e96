// What the backend knows of one entry, read the same way for every operation that reports it:
// the lstat facts, the attribute word of the dump's lines and the last-write time.
//
// The attribute word comes from the POSIX facts (the table of design.md), except on a volume
// mounted through ntfs-3g, where it is the volume's own (system.ntfs_attrib_be, big-endian).
// Which devices are ntfs-3g is probed once per device: it is a fact of the device, never of a
// file.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

// The FILE_ATTRIBUTE_* values of the dump's attribute word.
constexpr uint32_t ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t ATTRIBUTE_COMPRESSED = 0x800;
constexpr uint32_t ATTRIBUTE_ENCRYPTED = 0x4000;

// One examination of an entry.
struct Examined {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    uint64_t size = 0;
    struct timespec modified {};
    uint32_t attributes = 0;
    uint32_t linkCount = 0;
    bool onNtfs3g = false;

    bool isLink() const { return S_ISLNK(mode); }
    bool isDirectory() const { return S_ISDIR(mode); }
    bool isRegular() const { return S_ISREG(mode); }
};

// Examines `name` relative to `directoryFd` (AT_FDCWD for a plain path) itself, never following
// a final symbolic link. `baseName` decides the hidden bit; `pathForAttributes` names the same
// entry for the ntfs-3g attribute word (read without following a link). False with `*error`
// the errno when the entry cannot be examined.
bool examineAt(int directoryFd, const char* name, std::string_view baseName,
               const char* pathForAttributes, Examined* out, int* error);
// The same for a path.
bool examinePath(const char* path, Examined* out, int* error);

// The facts the core is given of an examined entry (its reparse tag is the caller's to set).
EntryFacts entryFactsOf(const Examined& examined);
// The examination that `facts` (of this backend's) were made of, as far as the backend goes on
// from it (the link count is not carried); false for facts the backend did not make.
bool examinedOf(const EntryFacts& facts, Examined* out);

// The dump's file time of a POSIX time: 100 ns units since 1601 (0 for a time before it).
FileTime fileTimeOf(const struct timespec& time);
struct timespec timespecOf(FileTime time);

// What a device's file system is, as far as the backend cares. Probed once per device.
struct DeviceKind {
    bool ntfs3g = false;
    bool streamSetsKeepFacts = false;       // an attribute's set changes only the change time
    bool linksCountSubdirectories = false;  // a directory's link count is 2 + its subdirectories
};
DeviceKind kindOfDevice(dev_t device, const char* pathOnDevice);

// True when `device` is a volume mounted through ntfs-3g; `pathOnDevice` lets a device not seen
// before be probed (statfs, then the attribute word's look-up).
bool deviceIsNtfs3g(dev_t device, const char* pathOnDevice);

}  // namespace linuxfs
}  // namespace platform
