// The modes and owners of dumps and logs: see platform/dump_access.h.
#include "platform/dump_access.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/entry_facts.h"
#include "platform/posix/files.h"
#include "platform/posix/recent_entry.h"

namespace platform {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t DEFAULT_UMASK = 022;

// The process's umask, read once without changing it (umask() would change it for a moment,
// under the feet of other threads creating files).
mode_t readUmask() {
    FILE* status = fopen("/proc/self/status", "re");
    if (status == nullptr) return DEFAULT_UMASK;
    char line[256];
    unsigned value = DEFAULT_UMASK;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "Umask: %o", &value) == 1) break;
    }
    fclose(status);
    return static_cast<mode_t>(value & 0777);
}

mode_t processUmask() {
    static const mode_t mask = readUmask();
    return mask;
}

// The directory part of a dump path (which ends in the dump's name): "." when it has none.
std::string directoryOf(const char* dumpPath) {
    const char* slash = strrchr(dumpPath, '/');
    if (slash == nullptr) return ".";
    if (slash == dumpPath) return "/";
    return std::string(dumpPath, static_cast<size_t>(slash - dumpPath));
}

// A first dump made by root in a directory of another user belongs to that user, so that the
// user's own restores and backups go on working, when the files let that user read it all.
void takeDirectoryOwner(int fd, const char* dumpPath, const ReaderBound& bound) {
    if (geteuid() != 0) return;
    struct stat directory;
    if (stat(directoryOf(dumpPath).c_str(), &directory) != 0) return;
    if (directory.st_uid == 0 || !bound.allowsOwner(directory.st_uid)) return;
    if (fchown(fd, directory.st_uid, directory.st_gid) != 0) {
        // Refused (a file system without owners): root keeps it.
    }
}

// The read bits narrowed to what the files allow the dump's group (now that it is known) and
// others.
void narrowMode(int fd, mode_t mode, const ReaderBound& bound) {
    struct stat now;
    if (fstat(fd, &now) != 0) return;
    if (fchmod(fd, mode & bound.modeMask(now.st_gid)) != 0) {
        // Refused: the file keeps the mode it was created with, its owner's alone.
    }
}

}  // namespace

void ReaderBound::denyAll() {
    othersDenied_ = true;
    groupDenied_ = true;
    ownersDiffer_ = true;
}

void ReaderBound::narrowTo(const char* path) {
    posix::EntryFacts facts;
    int error = 0;
    if (!posix::examineEntryRecalling(path, false, &facts, &error)) {
        denyAll();  // unknown: as private as can be
        return;
    }
    const struct stat& st = facts.st;
    if (st.st_mode & S_IROTH) return;
    othersDenied_ = true;
    if (!privateSeen_) {
        privateSeen_ = true;
        privateOwner_ = st.st_uid;
    } else if (privateOwner_ != st.st_uid) {
        ownersDiffer_ = true;
    }
    if (!(st.st_mode & S_IRGRP)) {
        groupDenied_ = true;
    } else if (!groupBound_) {
        groupBound_ = true;
        boundGroup_ = st.st_gid;
    } else if (boundGroup_ != st.st_gid) {
        groupsDiffer_ = true;
    }
}

mode_t ReaderBound::modeMask(gid_t group) const {
    mode_t mask = 07777;
    if (othersDenied_) mask &= ~static_cast<mode_t>(S_IROTH);
    bool groupMayRead = !groupDenied_ && !groupsDiffer_ && (!groupBound_ || boundGroup_ == group);
    if (!groupMayRead) mask &= ~static_cast<mode_t>(S_IRGRP);
    return mask;
}

bool ReaderBound::allowsOwner(uid_t owner) const {
    return !ownersDiffer_ && (!privateSeen_ || privateOwner_ == owner);
}

void giveDumpItsAccess(HANDLE newDump, const char* dumpPath, const ReaderBound& bound) {
    posix::FileHandle* h = posix::handleAs<posix::FileHandle>(newDump);
    if (h == nullptr || h->fd < 0) return;
    struct stat old;
    bool replaces = lstat(dumpPath, &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = NEW_FILE_MODE & ~processUmask();
    if (replaces) {
        // What ReplaceFileA keeps of the old dump, taken now so that the bound applies to the
        // group the dump will have.
        mode = old.st_mode & 07777;
        if (fchown(h->fd, old.st_uid, old.st_gid) != 0 &&
            fchown(h->fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither may be given: the new dump keeps the process's own.
        }
    } else {
        takeDirectoryOwner(h->fd, dumpPath, bound);
    }
    narrowMode(h->fd, mode, bound);
    posix::forgetEntry(h->path());
}

void narrowFileAccess(HANDLE file, const ReaderBound& bound) {
    posix::FileHandle* h = posix::handleAs<posix::FileHandle>(file);
    if (h == nullptr || h->fd < 0) return;
    struct stat now;
    if (fstat(h->fd, &now) != 0 || !S_ISREG(now.st_mode)) return;
    narrowMode(h->fd, now.st_mode & 07777, bound);
}

void giveCopyItsAccess(HANDLE copy, HANDLE original, const ReaderBound& bound) {
    posix::FileHandle* to = posix::handleAs<posix::FileHandle>(copy);
    posix::FileHandle* from = posix::handleAs<posix::FileHandle>(original);
    struct stat st;
    if (to == nullptr || from == nullptr || to->fd < 0 || from->fd < 0 || fstat(from->fd, &st) != 0)
        return;
    if (fchown(to->fd, st.st_uid, st.st_gid) != 0 &&
        fchown(to->fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Neither may be given: the copy keeps the process's own.
    }
    narrowMode(to->fd, st.st_mode & 07777, bound);
    posix::forgetEntry(to->path());
}

}  // namespace platform
