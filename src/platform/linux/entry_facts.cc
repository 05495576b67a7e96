#include "platform/linux/entry_facts.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <mutex>
#include <string>

#include "platform/linux/paths.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr long FUSE_SUPER_MAGIC_VALUE = 0x65735546;
constexpr const char NTFS_ATTRIBUTES_NAME[] = "system.ntfs_attrib_be";
constexpr int64_t SECONDS_FROM_1601_TO_1970 = 11644473600LL;
constexpr uint64_t TICKS_PER_SECOND = 10000000ULL;

struct timespec timespecOfStatx(const struct statx_timestamp& t) {
    return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

// The ENCRYPTED / COMPRESSED bits that statx reports for the entry.
uint32_t bitsFromStatxAttributes(const struct statx& sx) {
    uint32_t bits = 0;
    uint64_t known = sx.stx_attributes_mask & sx.stx_attributes;
    if (known & STATX_ATTR_ENCRYPTED) bits |= ATTRIBUTE_ENCRYPTED;
    if (known & STATX_ATTR_COMPRESSED) bits |= ATTRIBUTE_COMPRESSED;
    return bits;
}

// A name that begins with '.' is hidden, as Samba and Wine show it; "." and ".." are not.
bool isDotName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The word built from the POSIX facts alone (every file system but ntfs-3g).
uint32_t attributesFromMode(mode_t mode, std::string_view baseName, uint32_t statxBits) {
    uint32_t word = 0;
    if (S_ISLNK(mode)) {
        word |= ATTRIBUTE_REPARSE_POINT;  // never a directory: no walk leaves through a link
    } else if (S_ISDIR(mode)) {
        word |= ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(mode)) {
        word |= ATTRIBUTE_ARCHIVE;
    } else {
        word |= ATTRIBUTE_SYSTEM;  // FIFO, socket, device
    }
    if (!S_ISLNK(mode)) {
        if ((mode & S_IWUSR) == 0) word |= ATTRIBUTE_READONLY;
        word |= statxBits;
    }
    if (isDotName(baseName)) word |= ATTRIBUTE_HIDDEN;
    return word;
}

// The volume's own attribute word on ntfs-3g, read without following a link; false when it
// cannot be read.
bool readNtfsAttributeWord(const char* path, uint32_t* word) {
    unsigned char be[4];
    if (lgetxattr(path, NTFS_ATTRIBUTES_NAME, be, sizeof be) != static_cast<ssize_t>(sizeof be)) {
        return false;
    }
    *word = (uint32_t(be[0]) << 24) | (uint32_t(be[1]) << 16) | (uint32_t(be[2]) << 8) | be[3];
    return true;
}

// The kernel's own file systems, on which an extended attribute's set changes the change time
// alone; any other (FUSE, network file systems) may change what the backend reports.
constexpr long EXT_SUPER_MAGIC_VALUE = 0xEF53;  // ext2, ext3, ext4
constexpr long XFS_SUPER_MAGIC_VALUE = 0x58465342;
constexpr long BTRFS_SUPER_MAGIC_VALUE = 0x9123683E;
constexpr long TMPFS_MAGIC_VALUE = 0x01021994;

bool setsKeepFacts(long fileSystemType) {
    return fileSystemType == EXT_SUPER_MAGIC_VALUE || fileSystemType == XFS_SUPER_MAGIC_VALUE ||
           fileSystemType == BTRFS_SUPER_MAGIC_VALUE || fileSystemType == TMPFS_MAGIC_VALUE;
}

// The file systems whose directories have a link count of 2 plus their number of subdirectories
// (each subdirectory's ".." is a link to it). Not Btrfs, which counts a directory's links as 1,
// nor FUSE, overlay or network file systems, which report whatever they are given.
bool countsSubdirectoryLinks(long fileSystemType) {
    return fileSystemType == EXT_SUPER_MAGIC_VALUE || fileSystemType == XFS_SUPER_MAGIC_VALUE ||
           fileSystemType == TMPFS_MAGIC_VALUE;
}

// The devices probed so far and what each is: a fixed number, the oldest forgotten first,
// behind one lock (several threads list directories at once). A device's answer never changes
// while it is mounted.
constexpr size_t PROBED_DEVICES_KEPT = 16;

struct ProbedDevice {
    dev_t device;
    DeviceKind kind;
};

struct ProbedDevices {
    std::mutex lock;
    ProbedDevice known[PROBED_DEVICES_KEPT];
    size_t count = 0;
    size_t next = 0;  // the slot the next device takes once all are in use
};

ProbedDevices& probedDevices() {
    static ProbedDevices devices;
    return devices;
}

bool lookUpDevice(dev_t device, DeviceKind* kind) {
    ProbedDevices& devices = probedDevices();
    std::lock_guard<std::mutex> guard(devices.lock);
    for (size_t i = 0; i < devices.count; ++i) {
        if (devices.known[i].device == device) {
            *kind = devices.known[i].kind;
            return true;
        }
    }
    return false;
}

void rememberDevice(dev_t device, const DeviceKind& kind) {
    ProbedDevices& devices = probedDevices();
    std::lock_guard<std::mutex> guard(devices.lock);
    size_t slot;
    if (devices.count < PROBED_DEVICES_KEPT) {
        slot = devices.count++;
    } else {
        slot = devices.next;
        devices.next = (devices.next + 1) % PROBED_DEVICES_KEPT;
    }
    devices.known[slot] = {device, kind};
}

}  // namespace

DeviceKind kindOfDevice(dev_t device, const char* pathOnDevice) {
    DeviceKind kind;
    if (lookUpDevice(device, &kind)) return kind;
    struct statfs fs {};
    if (pathOnDevice == nullptr || statfs(pathOnDevice, &fs) != 0) {
        return kind;  // not kept: asked again next time
    }
    if (fs.f_type == FUSE_SUPER_MAGIC_VALUE) {
        unsigned char be[4];
        kind.ntfs3g = lgetxattr(pathOnDevice, NTFS_ATTRIBUTES_NAME, be, sizeof be) >= 0;
    }
    kind.streamSetsKeepFacts = setsKeepFacts(static_cast<long>(fs.f_type));
    kind.linksCountSubdirectories = countsSubdirectoryLinks(static_cast<long>(fs.f_type));
    rememberDevice(device, kind);
    return kind;
}

bool deviceIsNtfs3g(dev_t device, const char* pathOnDevice) {
    return kindOfDevice(device, pathOnDevice).ntfs3g;
}

bool examineAt(int directoryFd, const char* name, std::string_view baseName,
               const char* pathForAttributes, Examined* out, int* error) {
    struct statx sx;
    if (statx(directoryFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) {
        *error = errno;
        return false;
    }
    out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->inode = sx.stx_ino;
    out->mode = sx.stx_mode;
    out->owner = sx.stx_uid;
    out->group = sx.stx_gid;
    out->size = sx.stx_size;
    out->modified = timespecOfStatx(sx.stx_mtime);
    out->linkCount = sx.stx_nlink;
    // statfs follows links: a link lives on the device of its directory.
    bool ntfs3g;
    DeviceKind kind;
    if (lookUpDevice(out->device, &kind)) {
        ntfs3g = kind.ntfs3g;
    } else {
        std::string directory;
        const char* probed = pathForAttributes;
        if (out->isLink()) {
            directory = directoryPartOf(pathForAttributes);
            probed = directory.c_str();
        }
        ntfs3g = deviceIsNtfs3g(out->device, probed);
    }
    out->onNtfs3g = ntfs3g;
    uint32_t word = 0;
    if (ntfs3g && readNtfsAttributeWord(pathForAttributes, &word)) {
        // A link never looks like a directory, on ntfs-3g as everywhere.
        if (out->isLink()) word = (word & ~ATTRIBUTE_DIRECTORY) | ATTRIBUTE_REPARSE_POINT;
    } else {
        word = attributesFromMode(out->mode, baseName, bitsFromStatxAttributes(sx));
    }
    out->attributes = word == 0 ? ATTRIBUTE_NORMAL : word;
    return true;
}

bool examinePath(const char* path, Examined* out, int* error) {
    return examineAt(AT_FDCWD, path, baseNameOf(path), path, out, error);
}

EntryFacts entryFactsOf(const Examined& examined) {
    EntryFacts facts;
    facts.attributes = examined.attributes;
    facts.lastWriteTime = fileTimeOf(examined.modified);
    facts.size = examined.size;
    facts.device = examined.device;
    facts.inode = examined.inode;
    facts.owner = examined.owner;
    facts.group = examined.group;
    facts.mode = examined.mode;
    return facts;
}

bool examinedOf(const EntryFacts& facts, Examined* out) {
    if (facts.mode == 0) return false;  // no facts of this backend's
    out->device = static_cast<dev_t>(facts.device);
    out->inode = static_cast<ino_t>(facts.inode);
    out->mode = static_cast<mode_t>(facts.mode);
    out->owner = facts.owner;
    out->group = facts.group;
    out->size = facts.size;
    out->modified = timespecOf(facts.lastWriteTime);
    out->attributes = facts.attributes;
    DeviceKind kind;
    out->onNtfs3g = lookUpDevice(out->device, &kind) && kind.ntfs3g;
    return true;
}

FileTime fileTimeOf(const struct timespec& time) {
    int64_t seconds = static_cast<int64_t>(time.tv_sec) + SECONDS_FROM_1601_TO_1970;
    if (seconds < 0) return 0;
    return static_cast<uint64_t>(seconds) * TICKS_PER_SECOND +
           static_cast<uint64_t>(time.tv_nsec) / 100;
}

struct timespec timespecOf(FileTime time) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(time / TICKS_PER_SECOND) -
                                    SECONDS_FROM_1601_TO_1970);
    ts.tv_nsec = static_cast<long>((time % TICKS_PER_SECOND) * 100);
    return ts;
}

}  // namespace linuxfs
}  // namespace platform
