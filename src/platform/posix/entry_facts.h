// What the layer knows of one directory entry: its lstat, its Windows attribute word and times.
// Shared by GetFileInformationByHandle, the directory listings and the backup interface, so an
// entry reads the same through each of them.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "platform/win32.h"

namespace posix {

struct EntryFacts {
    struct stat st {};
    DWORD attributes = 0;   // FILE_ATTRIBUTE_* as documented in win32.h's mapping
    bool onNtfs3g = false;  // the entry lives on a volume mounted through ntfs-3g
    struct timespec created {};  // the birth time where the file system keeps one, else mtime
};

// Reads the facts of `path` itself (never following a final symbolic link). False with the last
// error set when the entry cannot be examined.
bool readEntryFacts(const char* path, EntryFacts* facts);

// The facts of `path`, following a final symbolic link when `followLink`. False with `*error`
// the errno when the entry cannot be examined (the last error is left alone).
bool examineEntry(const char* path, bool followLink, EntryFacts* facts, int* error);

// The facts of entry `name` itself of the open directory `directoryFd`, examined relative to it
// (no walk of the directory's own path). `name` is a single component (as a listing reports it)
// and decides the hidden bit; `path` names the same entry, and on ntfs-3g the volume's attribute
// word is read through it. False with the last error set on failure.
bool readEntryFactsAt(int directoryFd, const char* name, const char* path, EntryFacts* facts);

// The facts of the entry open as `fd` (a statx of the descriptor itself, so O_PATH descriptors of
// links and special files work too). `path` is the name it was opened by: its base name decides
// the hidden bit, and on ntfs-3g the attribute word is read through it (`followedLink`: whether
// that open followed a final symbolic link). False with the last error set on failure.
bool readEntryFactsOfDescriptor(int fd, const char* path, bool followedLink, EntryFacts* facts);

// True when `st_dev` is a volume mounted through ntfs-3g (probed once per device).
bool deviceIsNtfs3g(dev_t device, const char* pathOnDevice);
// True when setting an extended attribute on `device` is known to change none of an entry's
// facts but its change time (the kernel's own file systems); false for a device not probed yet.
bool streamSetsKeepFacts(dev_t device);
// True when a directory's link count on `device` is 2 plus its number of subdirectories (ext2/3/4,
// XFS, tmpfs), so that a count of 2 says it has none; false for a device not probed yet.
bool linksCountSubdirectories(dev_t device);

// Windows file time of a POSIX time: 100 ns units since 1601-01-01 (inline: every listed entry
// and every information call converts three).
constexpr int64_t SECONDS_FROM_1601_TO_1970 = 11644473600LL;
constexpr uint64_t TICKS_PER_SECOND = 10000000ULL;

inline FILETIME fileTimeFromTimespec(const struct timespec& ts) {
    int64_t seconds = static_cast<int64_t>(ts.tv_sec) + SECONDS_FROM_1601_TO_1970;
    uint64_t ticks = 0;
    if (seconds >= 0) {
        ticks = static_cast<uint64_t>(seconds) * TICKS_PER_SECOND +
                static_cast<uint64_t>(ts.tv_nsec) / 100;
    }
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}
struct timespec timespecFromFileTime(const FILETIME& ft);

}  // namespace posix
