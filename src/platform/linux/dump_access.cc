// ReaderBound is declared in platform/dump_access.h, the one header of the platform folder this
// backend takes outside the seam's own (it still carries the emulation's types).
#include "platform/linux/dump_access.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/paths.h"
#include "platform/linux/process_facts.h"
#include "platform/reader_bound.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;

// The directory part of a dump path (which ends in the dump's name): "." when it has none.
std::string directoryOfDump(const char* dumpPath) {
    std::string_view directory, name;
    splitAtLastSlash(dumpPath, &directory, &name);
    return std::string(directory);
}

// A first dump made by root in a directory of another user belongs to that user, so that the
// user's own restores and backups go on working, when the files let that user read it all.
void takeDirectoryOwner(int fd, const char* dumpPath, const ReaderBound& bound) {
    if (effectiveUser() != 0) return;
    struct stat directory;
    if (stat(directoryOfDump(dumpPath).c_str(), &directory) != 0) return;
    if (directory.st_uid == 0 || !bound.allowsOwner(directory.st_uid)) return;
    if (fchown(fd, directory.st_uid, directory.st_gid) != 0) {
        // Refused (a file system without owners): root keeps it.
    }
}

// Gives `to` the owner and group of `from`, or its group alone, as far as the process may.
void takeOwnerOf(int fd, const struct stat& from) {
    if (fchown(fd, from.st_uid, from.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
        // Neither may be given: the file keeps the process's own.
    }
}

// The read bits narrowed to what the files allow the file's group (now that it is known) and
// others.
void narrowMode(int fd, mode_t mode, const ReaderBound& bound) {
    struct stat now;
    if (fstat(fd, &now) != 0) return;
    if (fchmod(fd, mode & bound.modeMask(now.st_gid)) != 0) {
        // Refused: the file keeps the mode it was created with, its owner's alone.
    }
}

}  // namespace

void giveNewDumpItsAccess(int newDump, const char* dumpPath, const ReaderBound& bound) {
    if (newDump < 0 || dumpPath == nullptr) return;
    struct stat old;
    bool replaces = lstat(dumpPath, &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = NEW_FILE_MODE & ~processUmask();
    if (replaces) {
        // What replaceFile keeps of the old dump, taken now so that the bound applies to the
        // group the dump will have.
        mode = old.st_mode & 07777;
        takeOwnerOf(newDump, old);
    } else {
        takeDirectoryOwner(newDump, dumpPath, bound);
    }
    narrowMode(newDump, mode, bound);
}

void narrowAccessOf(int file, const ReaderBound& bound) {
    if (file < 0) return;
    struct stat now;
    if (fstat(file, &now) != 0 || !S_ISREG(now.st_mode)) return;
    narrowMode(file, now.st_mode & 07777, bound);
}

void giveCopyAccessOf(int copy, int original, const ReaderBound& bound) {
    struct stat st;
    if (copy < 0 || original < 0 || fstat(original, &st) != 0) return;
    takeOwnerOf(copy, st);
    narrowMode(copy, st.st_mode & 07777, bound);
}

}  // namespace linuxfs
}  // namespace platform
