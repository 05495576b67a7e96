#include "platform/linux/name_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <string>

#include "platform/linux/entry_facts.h"

namespace platform {
namespace linuxfs {
namespace {

// The inode flag of a directory whose names ext4 and f2fs compare without case (chattr +F).
constexpr int CASEFOLD_FLAG = 0x40000000;
constexpr long MSDOS_SUPER_MAGIC_VALUE = 0x4d44;  // vfat, msdos
constexpr long EXFAT_SUPER_MAGIC_VALUE = 0x2011BAB0;
constexpr long FUSE_SUPER_MAGIC_VALUE = 0x65735546;  // ntfs-3g among others

bool hasCasefoldFlag(int directory) {
    int flags = 0;
    return ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & CASEFOLD_FLAG) != 0;
}

bool flipAsciiCase(std::string* name) {
    bool flipped = false;
    for (char& c : *name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c = static_cast<char>(c ^ 0x20);
            flipped = true;
        }
    }
    return flipped;
}

// ntfs-3g ignores case only where it was mounted so, which the kernel's mount table does not
// show: the directory's first entry with a letter in its name is looked up with its letters'
// case flipped. A directory without such an entry holds no names that could differ in case.
bool ntfs3gIgnoresCase(int directory) {
    int listed = dup(directory);
    if (listed < 0) return false;
    DIR* entries = fdopendir(listed);
    if (entries == nullptr) {
        close(listed);
        return false;
    }
    bool ignores = false;
    while (const dirent* entry = readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!flipAsciiCase(&name)) continue;
        struct stat asListed;
        struct stat asFlipped;
        ignores = fstatat(directory, entry->d_name, &asListed, AT_SYMLINK_NOFOLLOW) == 0 &&
                  fstatat(directory, name.c_str(), &asFlipped, AT_SYMLINK_NOFOLLOW) == 0 &&
                  asListed.st_ino == asFlipped.st_ino;
        break;
    }
    closedir(entries);
    return ignores;
}

// Only these file systems keep a per-directory casefold flag (chattr +F).
bool mayFoldCase(long type) {
    constexpr long EXT4_SUPER_MAGIC_VALUE = 0xEF53;  // ext2, ext3 and ext4 share it
    constexpr long F2FS_SUPER_MAGIC_VALUE = 0xF2F52010;
    constexpr long TMPFS_MAGIC_VALUE = 0x01021994;
    return type == EXT4_SUPER_MAGIC_VALUE || type == F2FS_SUPER_MAGIC_VALUE ||
           type == TMPFS_MAGIC_VALUE;
}

// The file system's type first, so that a directory is opened only where its answer can differ
// from its volume's.
bool entriesCompareWithoutCase(const char* path) {
    struct statfs fs {};
    if (statfs(path, &fs) != 0) return false;
    if (fs.f_type == MSDOS_SUPER_MAGIC_VALUE || fs.f_type == EXFAT_SUPER_MAGIC_VALUE) return true;
    bool fuse = fs.f_type == FUSE_SUPER_MAGIC_VALUE;
    if (!fuse && !mayFoldCase(fs.f_type)) return false;
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    bool withoutCase = false;
    if (fuse) {
        struct stat status {};
        withoutCase = fstat(directory, &status) == 0 && deviceIsNtfs3g(status.st_dev, path) &&
                      ntfs3gIgnoresCase(directory);
    } else {
        withoutCase = hasCasefoldFlag(directory);
    }
    close(directory);
    return withoutCase;
}

}  // namespace

NameCase nameCaseOf(const char* directory) {
    NameCase answer;
    if (directory == nullptr) return answer;
    answer.entriesWithoutCase = entriesCompareWithoutCase(directory);
    return answer;
}

}  // namespace linuxfs
}  // namespace platform
