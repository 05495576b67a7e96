// The attribute word, times and identity of one entry, read the same way for every call of the
// layer that reports them.
#include "platform/posix/entry_facts.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <mutex>
#include <string>

#include "platform/faults.h"
#include "platform/posix/errors.h"
#include "platform/posix/paths.h"

namespace posix {
namespace {

constexpr long FUSE_SUPER_MAGIC_VALUE = 0x65735546;
constexpr const char* NTFS_ATTRIBUTES_NAME = "system.ntfs_attrib_be";

constexpr unsigned STATX_WANTED = STATX_BASIC_STATS | STATX_BTIME;

struct timespec timespecOf(const struct statx_timestamp& t) {
    return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

// Fills `*out` in place: an entry's facts are made for every listed entry.
void statFromStatx(const struct statx& sx, struct stat* out) {
    memset(out, 0, sizeof *out);
    struct stat& st = *out;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = timespecOf(sx.stx_atime);
    st.st_mtim = timespecOf(sx.stx_mtime);
    st.st_ctim = timespecOf(sx.stx_ctime);
}

struct timespec createdFromStatx(const struct statx& sx) {
    return timespecOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
}

// The FILE_ATTRIBUTE_ENCRYPTED / COMPRESSED bits that statx reports for the entry.
DWORD bitsFromStatxAttributes(const struct statx& sx) {
    DWORD bits = 0;
    uint64_t known = sx.stx_attributes_mask & sx.stx_attributes;
    if (known & STATX_ATTR_ENCRYPTED) bits |= FILE_ATTRIBUTE_ENCRYPTED;
    if (known & STATX_ATTR_COMPRESSED) bits |= FILE_ATTRIBUTE_COMPRESSED;
    return bits;
}

bool isDotName(const char* name) {
    return name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The word built from the POSIX facts alone (every file system but ntfs-3g).
DWORD attributesFromStat(const struct stat& st, const char* baseName, DWORD statxBits) {
    DWORD word = 0;
    if (S_ISLNK(st.st_mode)) {
        word |= FILE_ATTRIBUTE_REPARSE_POINT;
    } else if (S_ISDIR(st.st_mode)) {
        word |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        word |= FILE_ATTRIBUTE_ARCHIVE;
    } else {
        word |= FILE_ATTRIBUTE_SYSTEM;  // FIFO, socket, device
    }
    if (!S_ISLNK(st.st_mode)) {
        if ((st.st_mode & S_IWUSR) == 0) word |= FILE_ATTRIBUTE_READONLY;
        word |= statxBits;
    }
    if (isDotName(baseName)) word |= FILE_ATTRIBUTE_HIDDEN;
    return word;
}

// The volume's own attribute word on ntfs-3g; false when it cannot be read.
bool readNtfsAttributeWord(const char* path, bool followLink, DWORD* word) {
    unsigned char be[4];
    ssize_t got = followLink ? getxattr(path, NTFS_ATTRIBUTES_NAME, be, sizeof be)
                             : lgetxattr(path, NTFS_ATTRIBUTES_NAME, be, sizeof be);
    if (got != static_cast<ssize_t>(sizeof be)) return false;
    *word = (DWORD(be[0]) << 24) | (DWORD(be[1]) << 16) | (DWORD(be[2]) << 8) | DWORD(be[3]);
    return true;
}

// What a device's file system is, as far as the layer cares.
struct DeviceKind {
    bool ntfs3g;
    bool streamSetsKeepFacts;  // an attribute's set changes only the change time
    bool linksCountSubdirectories;  // a directory's link count is 2 + its subdirectories
};

// The kernel's own file systems, on which an extended attribute's set changes the change time
// alone; any other (FUSE, network file systems) may change what the layer reports.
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

// The devices already probed, and what each is: a fixed number, the oldest forgotten first,
// behind one lock (several threads list directories at once).
constexpr size_t PROBED_DEVICES_KEPT = 16;

struct ProbedDevice {
    dev_t device;
    DeviceKind kind;
};

struct ProbedDevices {
    std::mutex lock;
    ProbedDevice known[PROBED_DEVICES_KEPT];
    size_t count = 0;  // entries in use
    size_t next = 0;   // the slot the next device takes once all are in use
};

ProbedDevices& probedDevices() {
    static ProbedDevices devices;
    return devices;
}

// The device this thread asked about last, and its answer: the entries of a directory all live
// on one device, so most entries need not take the lock of the table. A device's answer never
// changes once it is in the table.
struct LastDevice {
    dev_t device;
    DeviceKind kind;
    bool known;
};
thread_local LastDevice lastDevice{};

// True with `*kind` set when `device` was probed already.
bool lookUpDevice(dev_t device, DeviceKind* kind) {
    if (lastDevice.known && lastDevice.device == device) {
        *kind = lastDevice.kind;
        return true;
    }
    ProbedDevices& devices = probedDevices();
    std::lock_guard<std::mutex> guard(devices.lock);
    for (size_t i = 0; i < devices.count; ++i) {
        if (devices.known[i].device == device) {
            *kind = devices.known[i].kind;
            lastDevice = {device, *kind, true};
            return true;
        }
    }
    return false;
}

void rememberDevice(dev_t device, DeviceKind kind) {
    ProbedDevices& devices = probedDevices();
    std::lock_guard<std::mutex> guard(devices.lock);
    size_t slot = devices.count < PROBED_DEVICES_KEPT ? devices.count++ : devices.next;
    if (devices.count == PROBED_DEVICES_KEPT && slot == devices.next) {
        devices.next = (devices.next + 1) % PROBED_DEVICES_KEPT;
    }
    devices.known[slot] = {device, kind};
}

// Whether the entry at `path` lives on ntfs-3g; only a device not seen before costs a call.
bool entryIsOnNtfs3g(dev_t device, const char* path, bool isLink) {
    DeviceKind kind;
    if (lookUpDevice(device, &kind)) return kind.ntfs3g;
    // statfs follows links; a link lives on the device of its directory.
    if (isLink) return deviceIsNtfs3g(device, directoryPartOf(path).c_str());
    return deviceIsNtfs3g(device, path);
}

// Completes `facts` from its stat: the ntfs-3g test for a new device and the attribute word.
// `baseName` is the last component of `path`, when the caller has it at hand (else null).
void fillAttributes(const char* path, const char* baseName, bool followedLink, DWORD statxBits,
                    EntryFacts* facts) {
    const struct stat& st = facts->st;
    bool isLink = S_ISLNK(st.st_mode);
    facts->onNtfs3g = entryIsOnNtfs3g(st.st_dev, path, isLink);
    std::string copy;
    if (baseName == nullptr) baseName = baseNameIn(path, &copy);
    DWORD word = 0;
    if (facts->onNtfs3g && readNtfsAttributeWord(path, followedLink, &word)) {
        // A link never looks like a directory, on ntfs-3g as everywhere.
        if (isLink) word = (word & ~FILE_ATTRIBUTE_DIRECTORY) | FILE_ATTRIBUTE_REPARSE_POINT;
    } else {
        word = attributesFromStat(st, baseName, statxBits);
    }
    word |= faults::extraAttributes(baseName);
    if (word == 0) word = FILE_ATTRIBUTE_NORMAL;
    facts->attributes = word;
}

// One statx of `name` relative to `directoryFd` with `flags`, and the facts made from it.
// `baseName` as for fillAttributes.
bool factsFromStatx(int directoryFd, const char* name, int flags, const char* path,
                    const char* baseName, bool followedLink, EntryFacts* facts, int* error) {
    struct statx sx;  // filled whole by the kernel (what it does not know is zero)
    if (statx(directoryFd, name, flags, STATX_WANTED, &sx) != 0) {
        *error = errno;
        return false;
    }
    statFromStatx(sx, &facts->st);
    facts->created = createdFromStatx(sx);
    fillAttributes(path, baseName, followedLink, bitsFromStatxAttributes(sx), facts);
    return true;
}

}  // namespace

bool readEntryFacts(const char* path, EntryFacts* facts) {
    int error = 0;
    if (examineEntry(path, false, facts, &error)) return true;
    return failWithErrno(error);
}

bool examineEntry(const char* path, bool followLink, EntryFacts* facts, int* error) {
    int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    return factsFromStatx(AT_FDCWD, path, flags, path, nullptr, followLink, facts, error);
}

bool readEntryFactsAt(int directoryFd, const char* name, const char* path, EntryFacts* facts) {
    int error = 0;
    // A listed name is a last component: it is the base name of `path` too.
    if (factsFromStatx(directoryFd, name, AT_SYMLINK_NOFOLLOW, path, name, false, facts,
                       &error)) {
        return true;
    }
    return failWithErrno(error);
}

bool readEntryFactsOfDescriptor(int fd, const char* path, bool followedLink, EntryFacts* facts) {
    int error = 0;
    if (factsFromStatx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, path, nullptr, followedLink,
                       facts, &error)) {
        return true;
    }
    return failWithErrno(error);
}

bool deviceIsNtfs3g(dev_t device, const char* pathOnDevice) {
    DeviceKind kind{};
    if (lookUpDevice(device, &kind)) return kind.ntfs3g;
    struct statfs fs {};
    if (statfs(pathOnDevice, &fs) != 0) return false;  // not kept: ask again next time
    if (fs.f_type == FUSE_SUPER_MAGIC_VALUE) {
        unsigned char be[4];
        kind.ntfs3g = lgetxattr(pathOnDevice, NTFS_ATTRIBUTES_NAME, be, sizeof be) >= 0;
    }
    kind.streamSetsKeepFacts = setsKeepFacts(static_cast<long>(fs.f_type));
    kind.linksCountSubdirectories = countsSubdirectoryLinks(static_cast<long>(fs.f_type));
    rememberDevice(device, kind);
    return kind.ntfs3g;
}

bool streamSetsKeepFacts(dev_t device) {
    DeviceKind kind;
    return lookUpDevice(device, &kind) && kind.streamSetsKeepFacts;
}

bool linksCountSubdirectories(dev_t device) {
    DeviceKind kind;
    return lookUpDevice(device, &kind) && kind.linksCountSubdirectories;
}

struct timespec timespecFromFileTime(const FILETIME& ft) {
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / TICKS_PER_SECOND) -
                                    SECONDS_FROM_1601_TO_1970);
    ts.tv_nsec = static_cast<long>((ticks % TICKS_PER_SECOND) * 100);
    return ts;
}

}  // namespace posix
