#include "fuzz/sentinel_world.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/system_names.h"
#include "support/scratch_files.h"
#include "support/tree_snapshot.h"

namespace fuzzing {
namespace {

// Room a scratch world needs at most: its files, a dump of the fuzzer's largest inputs, and
// what other jobs of a campaign use beside it.
constexpr unsigned long long FAST_DIRECTORY_ROOM = 256ull << 20;

std::string parentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

std::string makeTemporaryDirectory(const std::string& parent, const char* prefix) {
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    return name.data();
}

// A chain of directories below `root` whose last one, `last`, ends near `length` characters.
std::string deepPathBelow(const std::string& root, const std::string& last, size_t length) {
    std::string path = root;
    while (path.size() + last.size() + 1 < length) {
        size_t part = std::min<size_t>(200, length - path.size() - last.size() - 1);
        path += "/" + std::string(part, 'd');
    }
    return path + last;
}

}  // namespace

std::string fastTemporaryDirectory() {
    struct statvfs info;
    if (statvfs("/dev/shm", &info) == 0 && access("/dev/shm", W_OK) == 0 &&
        static_cast<unsigned long long>(info.f_bavail) * info.f_frsize >= FAST_DIRECTORY_ROOM) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path().string();
}

SentinelWorld::SentinelWorld(const char* prefix) {
    base_ = makeTemporaryDirectory(fastTemporaryDirectory(), prefix);
    scratch_ = base_ + "/scratch";
    startDirectory_ = currentDirectory();
    mkdir(scratch_.c_str(), 0755);
    deepScratch_ = deepPathBelow(base_ + "/deep", "/scratch", MAX_PATH - 300);
    std::filesystem::create_directories(deepScratch_);
    mkdir((base_ + "/outside").c_str(), 0755);
    mkdir((base_ + "/outside/dir").c_str(), 0755);
    test::writeBytesOrAbort(outsideFile(), "outside data\n");
    test::setAttributeOrAbort(outsideFile(), "user.keep", "outside value");
    test::setAttributeOrAbort(base_ + "/outside/dir", "user.dir", "x");
    test::writeBytesOrAbort(base_ + "/neighbour.txt", "neighbour\n");
    test::setAttributeOrAbort(base_ + "/neighbour.txt", "user.n", "neighbour value");
    test::writeBytesOrAbort(deepNeighbour(), "deep neighbour\n");
    test::setAttributeOrAbort(deepNeighbour(), "user.n", "deep neighbour value");
    test::writeBytesOrAbort(base_ + "/qelvor.shd",
               "[StreamDumpFileCreatedByQELVOR]\r\n<neighbour.txt>\r\n# Stream 1. alternate data\r\n"
               "@ 04 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00\r\n"
               "@ 0a 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --\r\n"
               "$ 3a 00 70 00 3a 00 24 00 44 00 41 00 54 00 41 00 # :.p.:.$.D.A.T.A.\r\n"
               "% 21 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- # !\r\n#\r\n");

    // The deep directory's parent is watched through a descriptor: its path is long to walk.
    deepParentFd_ = open(parentOf(deepScratch_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (deepParentFd_ < 0) {
        perror("deep scratch parent");
        abort();
    }
    for (const std::string& dir : {base_, base_ + "/outside", base_ + "/outside/dir",
                                   base_ + "/deep"}) {
        watched_.push_back(Watched{AT_FDCWD, dir, dir, true});
    }
    for (const std::string& file : {outsideFile(), base_ + "/neighbour.txt", base_ + "/qelvor.shd"}) {
        watched_.push_back(Watched{AT_FDCWD, file, file, false});
    }
    watched_.push_back(Watched{deepParentFd_, ".", parentOf(deepScratch_), true});
    watched_.push_back(Watched{deepParentFd_, "neighbour.txt", deepNeighbour(), false});
    // Names a run could leave in the wrong place: the root, the parent of base, the directory
    // the process started in. Other jobs share that parent, so only these names are looked for
    // there.
    for (const std::string& place : {std::string(""), parentOf(base_), startDirectory_}) {
        for (const char* name : {"qelvor.shd", "qelvor.shd.new", "qelvor.log"}) {
            strayPlaces_.push_back(place + "/" + name);
        }
    }
    record();
}

SentinelWorld::~SentinelWorld() {
    close(deepParentFd_);
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

std::string SentinelWorld::deepNeighbour() const { return parentOf(deepScratch_) + "/neighbour.txt"; }

void SentinelWorld::clearScratch(const std::string& scratch) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    char names[65536];
    ssize_t size = llistxattr(scratch.c_str(), names, sizeof names);
    for (ssize_t start = 0; start < size;) {
        std::string attribute(names + start);
        lremovexattr(scratch.c_str(), attribute.c_str());
        start += static_cast<ssize_t>(attribute.size()) + 1;
    }
}

std::string SentinelWorld::stateOutside() const {
    std::string state;
    // A name added to or removed from a watched directory moves its modification and change
    // times (and, on tmpfs, its size): its list of names is read only to tell what changed.
    for (const Watched& entry : watched_) {
        state += entryState(entry.dirFd, entry.name.c_str(), entry.label);
    }
    state += "stray files:\n" + test::existingPaths(strayPlaces_);
    for (const std::string& place : {std::string("/"), parentOf(base_)}) {
        state += "attributes of " + place + ":" + test::attributesText(place) + "\n";
    }
    return state;
}

void SentinelWorld::record() { recorded_ = stateOutside(); }

std::string SentinelWorld::changesOutside() const {
    std::string now = stateOutside();
    if (now == recorded_) return "";
    std::string names;
    for (const Watched& entry : watched_) {
        if (entry.isDirectory) {
            names += entry.label + ": " + directoryNames(entry.dirFd, entry.name.c_str());
        }
    }
    return "changed outside " + scratch_ + " and " + deepScratch_ + ":\n" +
           test::snapshotDifference(recorded_, now) + "the watched directories now hold:\n" + names;
}

namespace {

// The state line of an open entry: what lstat gives, then every attribute with its value (each
// value after its length, as it is: a state is compared, and printed only when it differs).
std::string stateOfOpenEntry(int fd, const std::string& label) {
    struct stat info;
    if (fstat(fd, &info) != 0) return label + " <unreadable>\n";
    std::string state = label + " " + statText(info);
    static char names[XATTR_LIST_MAX];
    static char value[XATTR_SIZE_MAX];
    ssize_t size = flistxattr(fd, names, sizeof names);
    if (size < 0 && errno != ENOTSUP) state += " xattrs=<unlistable>";
    for (ssize_t start = 0; start < size;) {
        const char* name = names + start;
        ssize_t length = fgetxattr(fd, name, value, sizeof value);
        state += std::string(" xattr[") + name + "]=" + std::to_string(length) + ":";
        if (length > 0) state.append(value, static_cast<size_t>(length));
        start += static_cast<ssize_t>(strlen(name)) + 1;
    }
    return state + "\n";
}

}  // namespace

std::string statText(const struct stat& info) {
    char line[256];
    snprintf(line, sizeof line,
             "ino=%llu mode=%o links=%llu size=%lld mtime=%lld.%09ld ctime=%lld.%09ld",
             static_cast<unsigned long long>(info.st_ino), static_cast<unsigned>(info.st_mode),
             static_cast<unsigned long long>(info.st_nlink), static_cast<long long>(info.st_size),
             static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
             static_cast<long long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
    return line;
}

std::string entryState(int dirFd, const char* name, const std::string& label) {
    // Opened without following a link and without blocking on a FIFO; opening changes neither
    // the modification nor the change time.
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        struct stat info;
        if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return label + " <missing>\n";
        return label + " <unopenable, mode " + std::to_string(info.st_mode) + ">\n";
    }
    std::string state = stateOfOpenEntry(fd, label);
    close(fd);
    return state;
}

std::string directoryNames(int dirFd, const char* relative) {
    int fd = openat(dirFd, relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string(relative) + " <unlistable>\n";
    // The raw system call: opendir's buffer is a large allocation, slow under AddressSanitizer.
    std::vector<std::string> names;
    alignas(8) char buffer[8192];
    for (long got; (got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
            offset += entry->d_reclen;
        }
    }
    close(fd);
    std::sort(names.begin(), names.end());
    std::string line = std::string(relative) + " holds:";
    for (const std::string& name : names) line += " " + name;
    return line + "\n";
}

int openDescriptorCount() {
    // One descriptor of the listing stays open for the process's life, read again from its
    // start each time: it counts in every result alike.
    static const int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0 || lseek(listing, 0, SEEK_SET) != 0) return -1;
    int count = 0;
    alignas(8) char buffer[8192];
    for (long got; (got = syscall(SYS_getdents64, listing, buffer, sizeof buffer)) > 0;) {
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            if (entry->d_name[0] != '.') ++count;
            offset += entry->d_reclen;
        }
    }
    return count;
}

}  // namespace fuzzing
