#include "platform/linux/dump_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/descriptor_files.h"
#include "platform/linux/status.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr int COMMON_OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as every POSIX program creates files
// A file created without sharing: no one else is to read it while it is being written, so only
// its owner may; its creator gives it its mode when it is complete (dump_access.cc).
constexpr mode_t UNSHARED_NEW_FILE_MODE = 0600;

bool isSpecial(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode); }
bool isPipeOrSocket(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the exclusive lock of an unshared open; SharingViolation when another open file holds
// it.
Status lockUnshared(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return Status::success();
    if (errno == EWOULDBLOCK) return failure(Failure::SharingViolation, EWOULDBLOCK);
    return statusOfErrno(errno);
}

// Whether `fd` is still of the type examined before its open; a name replaced in between is
// SharingViolation.
Status checkType(int fd, mode_t examinedType) {
    struct stat st;
    if (fstat(fd, &st) != 0) return statusOfErrno(errno);
    if ((st.st_mode & S_IFMT) != examinedType) return failure(Failure::SharingViolation, EBUSY);
    return Status::success();
}

// A dump's open for reading (its link followed): a directory is refused, and a FIFO, socket or
// device is opened O_PATH, so that it is never read. `unshared` takes the lock of a regular
// file.
Status openForReading(const char* path, bool unshared, std::unique_ptr<ReadableFile>* out) {
    out->reset();
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    struct stat st;
    if (stat(path, &st) != 0) return statusForPath(errno, path);
    if (S_ISDIR(st.st_mode)) return failure(Failure::Other, EISDIR);
    bool pathOnly = isSpecial(st.st_mode);
    int flags = pathOnly ? (O_PATH | O_CLOEXEC) : (O_RDONLY | O_NONBLOCK | COMMON_OPEN_FLAGS);
    int fd = openRetrying(path, flags);
    if (fd < 0) return statusForPath(errno, path);
    Status status = Status::success();
    if (!pathOnly && unshared && S_ISREG(st.st_mode)) status = lockUnshared(fd);
    if (status.ok()) status = checkType(fd, st.st_mode & S_IFMT);
    if (!status.ok()) {
        close(fd);
        return status;
    }
    out->reset(new DescriptorReadable(fd, pathOnly));
    return Status::success();
}

// Writes to a non-blocking descriptor wait for room instead of failing with EAGAIN.
void clearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// What stands under the name of an existing log: a dangling link names the file to make.
Status examineExistingLog(const char* path, struct stat* st) {
    if (stat(path, st) == 0) return Status::success();
    int error = errno;
    struct stat link;
    if (error == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        st->st_mode = S_IFREG;
        return Status::success();
    }
    return statusForPath(error, path);
}

// Gives `replacement` the owner and group of `replaced`, as far as the process may (the owner
// needs root, the group membership; whatever is refused stays as it is), and its mode as far as
// the replacement's own allows.
void takeOverPermissions(const char* replacement, const struct stat& replaced) {
    struct stat st;
    if (lstat(replacement, &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (st.st_uid != replaced.st_uid || st.st_gid != replaced.st_gid) {
        bool ownerTaken = lchown(replacement, replaced.st_uid, replaced.st_gid) == 0;
        if (!ownerTaken && lchown(replacement, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            // Neither owner nor group may be given: the new dump keeps the process's own.
        }
    }
    // After the owner: a change of owner clears the set-id bits, which the mode puts back.
    // No wider than the replacement: its creator may have narrowed it for what it holds.
    mode_t mode = replaced.st_mode & st.st_mode & 07777;
    if (fchmodat(AT_FDCWD, replacement, mode, AT_SYMLINK_NOFOLLOW) != 0) {
        // A mode that cannot be given leaves the new dump as it was created.
    }
}

}  // namespace

Status openDumpFile(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, false, out);
}

Status openNewDumpFileUnshared(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, true, out);
}

// The lock is taken right after the creation. Another run may have opened the new name before
// it was taken, taken it for a leftover and removed it: the file is then no longer the one under
// its name, which the creator must learn rather than write into a removed file.
Status createFileExclusively(const char* path, std::unique_ptr<WritableFile>* out) {
    out->reset();
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    int fd =
        openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | COMMON_OPEN_FLAGS, UNSHARED_NEW_FILE_MODE);
    if (fd < 0) return statusForPath(errno, path);
    Status status = lockUnshared(fd);
    struct stat st;
    if (status.ok() && fstat(fd, &st) != 0) status = statusOfErrno(errno);
    if (status.ok() && st.st_nlink == 0) status = failure(Failure::SharingViolation, EBUSY);
    if (!status.ok()) {
        close(fd);
        return status;
    }
    out->reset(new DescriptorWritable(fd, true, false));
    return Status::success();
}

// A new file, or an existing one emptied (its link followed, as a plain open on Windows does);
// a FIFO, socket or device is opened without blocking and never truncated.
Status createLogFile(const char* path, std::unique_ptr<WritableFile>* out) {
    out->reset();
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | COMMON_OPEN_FLAGS, NEW_FILE_MODE);
    if (fd >= 0) {
        out->reset(new DescriptorWritable(fd, false, false));
        return Status::success();
    }
    if (errno != EEXIST) return statusForPath(errno, path);
    struct stat st;
    Status examined = examineExistingLog(path, &st);
    if (!examined.ok()) return examined;
    if (S_ISDIR(st.st_mode)) return failure(Failure::Other, EISDIR);
    bool special = isSpecial(st.st_mode);
    fd = openRetrying(path,
                      O_WRONLY | O_CREAT | COMMON_OPEN_FLAGS | (special ? O_NONBLOCK : O_TRUNC),
                      NEW_FILE_MODE);
    if (fd < 0) return statusForPath(errno, path);
    Status status = checkType(fd, st.st_mode & S_IFMT);
    if (!status.ok()) {
        close(fd);
        return status;
    }
    clearNonBlocking(fd);
    out->reset(new DescriptorWritable(fd, false, isPipeOrSocket(st.st_mode)));
    return Status::success();
}

Status replaceWith(const char* path, const char* newPath) {
    if (path == nullptr || newPath == nullptr || path[0] == '\0' || newPath[0] == '\0') {
        return failure(Failure::PathNotFound, ENOENT);
    }
    struct stat old;
    if (lstat(path, &old) == 0 && !S_ISLNK(old.st_mode)) takeOverPermissions(newPath, old);
    if (rename(newPath, path) != 0) return statusForPath(errno, newPath);
    return Status::success();
}

Status removeFileAt(const char* path) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    // Linux says EISDIR for a directory, POSIX allows EPERM: both are refusals.
    if (unlink(path) != 0) return statusForPath(errno, path);
    return Status::success();
}

}  // namespace linuxfs
}  // namespace platform
