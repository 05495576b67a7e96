// The file calls: open, read, write, close, information and times, delete and rename.
//
// An open looks at what the name is before it opens it, so that nothing is ever opened in a way
// that can block or act on a device: FIFOs, sockets and devices are opened O_PATH when only
// their attributes are wanted, and every other open carries O_NONBLOCK and O_NOCTTY as well.
//
// An open of an entry for itself (OPEN_EXISTING, nothing to write, and backup semantics or no
// data access: the opens of the dumper and of the restorer) is that one look and nothing more:
// the handle keeps the facts it found and opens no descriptor until data is read through it.
// Every later call on such a handle works by name (the extended attributes, the times) or from
// those facts, so a descriptor would cost an open and a close per entry and serve none of them.
#include "platform/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/streams.h"

namespace posix {
namespace {

constexpr int COMMON_OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as every POSIX program creates files

bool wantsRead(DWORD access) { return (access & GENERIC_READ) != 0; }
bool wantsWrite(DWORD access) { return (access & GENERIC_WRITE) != 0; }

bool isSpecial(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode); }

int dataAccessFlags(DWORD access) {
    if (wantsRead(access) && wantsWrite(access)) return O_RDWR;
    return wantsWrite(access) ? O_WRONLY : O_RDONLY;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes to a non-blocking descriptor wait for room instead of failing with EAGAIN.
void clearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

HANDLE invalidWith(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE invalidWithErrnoForPath(const char* path) {
    failWithErrnoForPath(path);
    return INVALID_HANDLE_VALUE;
}

// Wraps `fd`, checking that the entry opened is still of the type that was examined.
HANDLE wrapOpened(int fd, const char* path, bool pathOnly, DWORD access, bool followedLink,
                  mode_t examinedType) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        failWithErrno(saved);
        return INVALID_HANDLE_VALUE;
    }
    if ((st.st_mode & S_IFMT) != examinedType) {
        close(fd);  // replaced while it was being opened
        return invalidWith(ERROR_SHARING_VIOLATION);
    }
    bool canRead = !pathOnly && wantsRead(access);
    bool canWrite = !pathOnly && wantsWrite(access);
    if (canWrite) clearNonBlocking(fd);
    return newFileHandle(fd, path, pathOnly, canRead, canWrite, followedLink, examinedType);
}

// Opens an entry that exists, of the type `st` describes.
HANDLE openExisting(const char* path, DWORD access, DWORD flags, const struct stat& st) {
    bool backup = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    mode_t type = st.st_mode & S_IFMT;
    int noFollowFlag = noFollow ? O_NOFOLLOW : 0;
    if (S_ISDIR(st.st_mode)) {
        if (!backup || wantsWrite(access)) return invalidWith(ERROR_ACCESS_DENIED);
        int fd = openRetrying(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | noFollowFlag |
                                        COMMON_OPEN_FLAGS);
        if (fd < 0) return invalidWithErrnoForPath(path);
        return wrapOpened(fd, path, false, access, !noFollow, type);
    }
    bool dataWanted = wantsRead(access) || wantsWrite(access);
    // A link itself has no data to read or write here, and a special file is never read:
    // reading could block (FIFO, socket) or act on a device.
    bool pathOnly = S_ISLNK(st.st_mode) || !dataWanted ||
                    (isSpecial(st.st_mode) && !wantsWrite(access));
    if (S_ISLNK(st.st_mode) && wantsWrite(access)) return invalidWith(ERROR_ACCESS_DENIED);
    int openFlags = pathOnly ? (O_PATH | noFollowFlag | O_CLOEXEC)
                             : (dataAccessFlags(access) | O_NONBLOCK | noFollowFlag |
                                COMMON_OPEN_FLAGS);
    int fd = openRetrying(path, openFlags);
    if (fd < 0) return invalidWithErrnoForPath(path);
    return wrapOpened(fd, path, pathOnly, access, !noFollow, type);
}

// Whether an OPEN_EXISTING open is one of the entry itself rather than of its data.
bool isEntryOpen(DWORD access, DWORD flags) {
    return !wantsWrite(access) && ((flags & FILE_FLAG_BACKUP_SEMANTICS) || !wantsRead(access));
}

// OPEN_EXISTING for the entry itself: one examination, no descriptor (see the top of the file).
HANDLE openEntry(const char* path, DWORD access, DWORD flags) {
    bool follow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
    EntryFacts facts;
    int error = 0;
    if (!examineEntry(path, follow, &facts, &error)) {
        errno = error;
        return invalidWithErrnoForPath(path);
    }
    mode_t mode = facts.st.st_mode;
    if (S_ISDIR(mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        return invalidWith(ERROR_ACCESS_DENIED);
    }
    // As for openExisting: a link itself and a special file are never read.
    bool readable = wantsRead(access) && (S_ISREG(mode) || S_ISDIR(mode));
    Handle* h = newFileHandle(-1, path, !readable, readable, false, follow, mode & S_IFMT);
    h->facts = facts;
    h->factsKnown = true;
    h->opensOnRead = readable;
    return h;
}

// CREATE_NEW, and the first try of CREATE_ALWAYS: a file that did not exist.
int createExclusive(const char* path, DWORD access, int noFollowFlag) {
    int flags = dataAccessFlags(access) | O_CREAT | O_EXCL | noFollowFlag | COMMON_OPEN_FLAGS;
    return openRetrying(path, flags, NEW_FILE_MODE);
}

// The handle of a file that createExclusive made: a new regular file, so there is nothing to
// check of it, and it was opened blocking.
HANDLE wrapCreated(int fd, const char* path, DWORD access, bool followedLink) {
    return newFileHandle(fd, path, false, wantsRead(access), wantsWrite(access), followedLink,
                         S_IFREG);
}

HANDLE createNew(const char* path, DWORD access, DWORD flags) {
    int noFollowFlag = (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
    int fd = createExclusive(path, access, noFollowFlag);
    if (fd < 0) return invalidWithErrnoForPath(path);
    return wrapCreated(fd, path, access, noFollowFlag == 0);
}

// CREATE_ALWAYS: a new file, or an existing one emptied (its link followed unless the flags say
// otherwise, as a plain open on Windows does). Sets ERROR_ALREADY_EXISTS when it existed.
HANDLE createAlways(const char* path, DWORD access, DWORD flags) {
    int noFollowFlag = (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
    int fd = createExclusive(path, access, noFollowFlag);
    if (fd >= 0) {
        SetLastError(ERROR_SUCCESS);
        return wrapCreated(fd, path, access, noFollowFlag == 0);
    }
    if (errno != EEXIST) return invalidWithErrnoForPath(path);
    struct stat st;
    int statResult = noFollowFlag ? lstat(path, &st) : stat(path, &st);
    if (statResult != 0) {
        // A dangling link: create the file it names.
        if (!noFollowFlag && errno == ENOENT && lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            st.st_mode = S_IFREG;
        } else {
            return invalidWithErrnoForPath(path);
        }
    }
    if (S_ISDIR(st.st_mode)) return invalidWith(ERROR_ACCESS_DENIED);
    if (S_ISLNK(st.st_mode)) return invalidWith(ERROR_ACCESS_DENIED);
    bool special = isSpecial(st.st_mode);
    int openFlags = dataAccessFlags(access) | O_CREAT | noFollowFlag | COMMON_OPEN_FLAGS |
                    (special ? O_NONBLOCK : O_TRUNC);
    fd = openRetrying(path, openFlags, NEW_FILE_MODE);
    if (fd < 0) return invalidWithErrnoForPath(path);
    HANDLE h = wrapOpened(fd, path, false, access, noFollowFlag == 0, st.st_mode & S_IFMT);
    if (h != INVALID_HANDLE_VALUE) SetLastError(ERROR_ALREADY_EXISTS);
    return h;
}

// Waits until `fd` takes more bytes; false when it never will.
bool waitWritable(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// One write(2) that reports EPIPE instead of killing the process with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size, bool mayRaise) {
    if (!mayRaise) return write(fd, data, size);
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        const struct timespec zero = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);  // the signal this write raised
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n;
}

// Writes all `count` bytes unless a real error happens; `*done` is what reached the file.
bool writeAll(const Handle& h, const char* data, DWORD count, DWORD* done, int* error) {
    *done = 0;
    while (*done < count) {
        ssize_t n = writeWithoutSigpipe(h.fd, data + *done, count - *done, h.isPipeOrSocket);
        if (n > 0) {
            *done += static_cast<DWORD>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(h.fd)) {
            continue;
        } else {
            *error = n < 0 ? errno : EIO;  // a write that takes nothing would loop forever
            return false;
        }
    }
    return true;
}

BOOL writeFileHandle(Handle* h, const void* buffer, DWORD count, LPDWORD bytesWritten) {
    if (!h->canWrite) return failWith(ERROR_ACCESS_DENIED);
    DWORD injected = ERROR_SUCCESS;
    DWORD limit = faults::writeLimit(h->path.c_str(), count, &injected);
    DWORD done = 0;
    int error = 0;
    bool ok = writeAll(*h, static_cast<const char*>(buffer), limit < count ? limit : count, &done,
                       &error);
    if (bytesWritten) *bytesWritten = done;
    if (!ok) return failWith(win32WriteErrorFromErrno(error));
    if (injected != ERROR_SUCCESS) return failWith(injected);
    return TRUE;
}

const char* pathOf(HANDLE handle) {
    Handle* h = handleFrom(handle);
    return h ? h->path.c_str() : nullptr;
}

// rename(2) that fails on an existing target. Where the file system lacks RENAME_NOREPLACE, a
// file is moved by link and unlink, which also refuses an existing name.
int renameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st;
    if (lstat(from, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from, to) != 0) return -1;
        return unlink(from);
    }
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

}  // namespace

Handle* newFileHandle(int fd, const char* path, bool pathOnly, bool canRead, bool canWrite,
                      bool followedLink, mode_t type) {
    Handle* h = new Handle;
    h->kind = HandleKind::File;
    h->fd = fd;
    h->path = path;
    h->pathOnly = pathOnly;
    h->canRead = canRead;
    h->canWrite = canWrite;
    h->followedLink = followedLink;
    h->isPipeOrSocket = S_ISFIFO(type) || S_ISSOCK(type);
    return h;
}

bool descriptorForReading(Handle* h) {
    if (h->fd >= 0) return true;
    if (!h->opensOnRead) return failWith(ERROR_ACCESS_DENIED);
    int noFollowFlag = h->followedLink ? 0 : O_NOFOLLOW;
    int directoryFlag = S_ISDIR(h->facts.st.st_mode) ? O_DIRECTORY : 0;
    int fd = openRetrying(h->path.c_str(), O_RDONLY | O_NONBLOCK | noFollowFlag | directoryFlag |
                                               COMMON_OPEN_FLAGS);
    if (fd < 0) return failWithErrnoForPath(h->path.c_str());
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        close(fd);
        return failWithErrno(saved);
    }
    if (st.st_dev != h->facts.st.st_dev || st.st_ino != h->facts.st.st_ino) {
        close(fd);  // another entry took the name since the open
        return failWith(ERROR_SHARING_VIOLATION);
    }
    h->fd = fd;
    return true;
}

bool factsOfHandle(Handle* h, EntryFacts* facts) {
    if (h->factsKnown) {
        *facts = h->facts;
        return true;
    }
    const char* path = h->path.c_str();
    if (h->fd >= 0) return readEntryFactsOfDescriptor(h->fd, path, h->followedLink, facts);
    int error = 0;
    bool follow = h->kind == HandleKind::File && h->followedLink;
    if (!examineEntry(path, follow, facts, &error)) return failWithErrno(error);
    if (h->kind == HandleKind::File) {
        h->facts = *facts;  // an entry open: kept again until the next change through it
        h->factsKnown = true;
    }
    return true;
}

HANDLE openFile(const char* path, DWORD access, DWORD disposition, DWORD flags) {
    if (path == nullptr || path[0] == '\0') return invalidWith(ERROR_PATH_NOT_FOUND);
    switch (disposition) {
    case CREATE_NEW:
        return createNew(path, access, flags);
    case CREATE_ALWAYS:
        return createAlways(path, access, flags);
    case OPEN_EXISTING: {
        if (isEntryOpen(access, flags)) return openEntry(path, access, flags);
        struct stat st;
        bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
        if ((noFollow ? lstat(path, &st) : stat(path, &st)) != 0) {
            return invalidWithErrnoForPath(path);
        }
        return openExisting(path, access, flags, st);
    }
    default:
        return invalidWith(ERROR_INVALID_PARAMETER);
    }
}

}  // namespace posix

using posix::Handle;
using posix::HandleKind;
using posix::handleFrom;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (posix::injectedFailure("CreateFileA", path)) return INVALID_HANDLE_VALUE;
    return posix::openFile(path, access, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead) *bytesRead = 0;
    if (posix::injectedFailure("ReadFile", posix::pathOf(file))) return FALSE;
    Handle* h = handleFrom(file);
    if (h == nullptr || h->kind == HandleKind::Search || h->kind == HandleKind::Thread) {
        return posix::failWith(ERROR_INVALID_HANDLE);
    }
    if (!h->canRead) return posix::failWith(ERROR_ACCESS_DENIED);
    if (h->kind == HandleKind::Stream) {
        return posix::readFromStream(static_cast<posix::StreamHandle*>(h), buffer, count,
                                     bytesRead);
    }
    if (!posix::descriptorForReading(h)) return FALSE;
    ssize_t n;
    do {
        n = read(h->fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return posix::failWithErrno();
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten) *bytesWritten = 0;
    if (posix::injectedFailure("WriteFile", posix::pathOf(file))) return FALSE;
    Handle* h = handleFrom(file);
    if (h == nullptr || h->kind == HandleKind::Search) return posix::failWith(ERROR_INVALID_HANDLE);
    if (h->kind == HandleKind::Stream) {
        return posix::writeToStream(static_cast<posix::StreamHandle*>(h), buffer, count,
                                    bytesWritten);
    }
    return posix::writeFileHandle(h, buffer, count, bytesWritten);
}

BOOL CloseHandle(HANDLE handle) {
    if (posix::injectedFailure("CloseHandle", posix::pathOf(handle))) return FALSE;
    Handle* h = handleFrom(handle);
    if (h == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    if (h->kind == HandleKind::Console) return TRUE;  // standard output stays open
    if (h->kind == HandleKind::Thread) {
        posix::releaseThread(h);
        return TRUE;
    }
    if (h->kind == HandleKind::Stream) return posix::closeStream(static_cast<posix::StreamHandle*>(h));
    int closeError = 0;
    if (h->fd >= 0 && close(h->fd) != 0 && errno != EINTR) closeError = errno;
    if (h->dir != nullptr) closedir(h->dir);
    delete h;
    // A deferred write error (NFS, for one) still means the data may not have reached the file.
    if (closeError != 0) return posix::failWithErrno(closeError);
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    if (posix::injectedFailure("GetFileInformationByHandle", posix::pathOf(file))) return FALSE;
    Handle* h = handleFrom(file);
    if (h == nullptr || h->kind == HandleKind::Search || info == nullptr) {
        return posix::failWith(ERROR_INVALID_HANDLE);
    }
    posix::EntryFacts facts;
    if (!posix::factsOfHandle(h, &facts)) return FALSE;
    const struct stat& st = facts.st;
    uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t index = static_cast<uint64_t>(st.st_ino);
    info->dwFileAttributes = facts.attributes;
    info->ftCreationTime = posix::fileTimeFromTimespec(facts.created);
    info->ftLastAccessTime = posix::fileTimeFromTimespec(st.st_atim);
    info->ftLastWriteTime = posix::fileTimeFromTimespec(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    if (posix::injectedFailure("SetFileTime", posix::pathOf(file))) return FALSE;
    Handle* h = handleFrom(file);
    if (h == nullptr || h->kind == HandleKind::Search || h->kind == HandleKind::Console) {
        return posix::failWith(ERROR_INVALID_HANDLE);
    }
    (void)creation;  // Linux has no call that sets a birth time; it is left as it is
    if (lastAccess == nullptr && lastWrite == nullptr) return TRUE;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess) times[0] = posix::timespecFromFileTime(*lastAccess);
    if (lastWrite) times[1] = posix::timespecFromFileTime(*lastWrite);
    // By name, so that O_PATH handles of links and special files work too.
    int flags = h->followedLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (utimensat(AT_FDCWD, h->path.c_str(), times, flags) != 0) return posix::failWithErrno();
    h->factsKnown = false;  // the times kept from the open are no longer the entry's
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    if (posix::injectedFailure("DeleteFileA", path)) return FALSE;
    if (path == nullptr || path[0] == '\0') return posix::failWith(ERROR_PATH_NOT_FOUND);
    if (unlink(path) != 0) {
        // Linux says EISDIR for a directory, POSIX allows EPERM: both are "access denied".
        return posix::failWithErrnoForPath(path);
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (posix::injectedFailure("MoveFileExA", from)) return FALSE;
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        return posix::failWith(ERROR_PATH_NOT_FOUND);
    }
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        if (rename(from, to) != 0) return posix::failWithErrnoForPath(from);
        return TRUE;
    }
    if (posix::renameNoReplace(from, to) != 0) {
        if (errno == EEXIST) return posix::failWith(ERROR_ALREADY_EXISTS);
        return posix::failWithErrnoForPath(from);
    }
    return TRUE;
}
