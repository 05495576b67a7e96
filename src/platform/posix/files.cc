// The opens of CreateFileA (and of CreateFileW's plain paths).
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
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/access_check.h"
#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/recent_entry.h"

namespace posix {

FileHandle* newFileHandle(int fd, const char* path, bool pathOnly, bool canRead, bool canWrite,
                          bool followedLink, mode_t type);

namespace {

constexpr int COMMON_OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as every POSIX program creates files
// A file created without sharing: no one else is to read it while it is being written, so only
// its owner may; its creator gives it its mode when it is complete.
constexpr mode_t UNSHARED_NEW_FILE_MODE = 0600;

// Share modes that leave out both reading and writing keep every other open out of the file, as
// an exclusive flock does between the programs that ask for one.
bool isUnshared(DWORD share) { return (share & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0; }

// Takes the exclusive lock of an unshared open on `fd`; false with ERROR_SHARING_VIOLATION when
// another open file holds it.
bool lockUnshared(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    if (errno == EWOULDBLOCK) return failWith(ERROR_SHARING_VIOLATION);
    return failWithErrno(errno);
}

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

// Opens an entry that exists, of the type `st` describes; an unshared open of a regular file's
// data takes its lock.
HANDLE openExisting(const char* path, DWORD access, DWORD share, DWORD flags,
                    const struct stat& st) {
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
    if (!pathOnly && S_ISREG(st.st_mode) && isUnshared(share) && !lockUnshared(fd)) {
        DWORD error = GetLastError();
        close(fd);
        return invalidWith(error);
    }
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
    if (!examineEntryRecalling(path, follow, &facts, &error)) {
        errno = error;
        return invalidWithErrnoForPath(path);
    }
    if (!follow) rememberExaminedEntry(path, facts);
    mode_t mode = facts.st.st_mode;
    if (S_ISDIR(mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        return invalidWith(ERROR_ACCESS_DENIED);
    }
    // As for openExisting: a link itself and a special file are never read.
    bool readable = wantsRead(access) && (S_ISREG(mode) || S_ISDIR(mode));
    // Its streams are read by name later on; a file they may not be read from is refused here,
    // as Windows refuses its open.
    if (readable && !mayAccess(path, facts.st, R_OK)) return invalidWith(ERROR_ACCESS_DENIED);
    FileHandle* h = newFileHandle(-1, path, !readable, readable, false, follow, mode & S_IFMT);
    h->facts = facts;
    h->factsKnown = true;
    h->opensOnRead = readable;
    return h;
}

// CREATE_NEW, and the first try of CREATE_ALWAYS: a file that did not exist.
int createExclusive(const char* path, DWORD access, int noFollowFlag,
                    mode_t mode = NEW_FILE_MODE) {
    int flags = dataAccessFlags(access) | O_CREAT | O_EXCL | noFollowFlag | COMMON_OPEN_FLAGS;
    return openRetrying(path, flags, mode);
}

// The handle of a file that createExclusive made: a new regular file, so there is nothing to
// check of it, and it was opened blocking.
HANDLE wrapCreated(int fd, const char* path, DWORD access, bool followedLink) {
    return newFileHandle(fd, path, false, wantsRead(access), wantsWrite(access), followedLink,
                         S_IFREG);
}

// The lock of an unshared file made a moment ago. Another program may have opened the new name
// before the lock was taken, taken it for a leftover and removed it: the file is then no longer
// the one under its name, which the creator must learn rather than write into a removed file.
bool lockCreated(int fd) {
    if (!lockUnshared(fd)) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) return failWithErrno(errno);
    return st.st_nlink != 0 || failWith(ERROR_SHARING_VIOLATION);
}

HANDLE createNew(const char* path, DWORD access, DWORD share, DWORD flags) {
    int noFollowFlag = (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
    bool unshared = isUnshared(share);
    int fd = createExclusive(path, access, noFollowFlag,
                             unshared ? UNSHARED_NEW_FILE_MODE : NEW_FILE_MODE);
    if (fd < 0) return invalidWithErrnoForPath(path);
    if (unshared && !lockCreated(fd)) {
        DWORD error = GetLastError();
        close(fd);
        return invalidWith(error);
    }
    FileHandle* h = static_cast<FileHandle*>(wrapCreated(fd, path, access, noFollowFlag == 0));
    // A file this open has just made, which nobody else is expected to read before it is
    // closed (the dump is written so, under a new name, and renamed when whole): its writes
    // are gathered. Every other file sees each write as it is made, as on Windows.
    h->gathersWrites = h->canWrite;
    return h;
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

}  // namespace

namespace {

// The memory of the file handle this thread released last; freed when the thread ends.
struct SpareHandleMemory {
    void* memory = nullptr;
    ~SpareHandleMemory() { ::operator delete(memory); }
};
thread_local SpareHandleMemory spareHandle;

}  // namespace

void* FileHandle::operator new(size_t size) {
    void* memory = spareHandle.memory;
    if (memory == nullptr || size != sizeof(FileHandle)) return ::operator new(size);
    spareHandle.memory = nullptr;
    return memory;
}

void FileHandle::operator delete(void* memory, size_t size) {
    if (spareHandle.memory == nullptr && size == sizeof(FileHandle)) {
        spareHandle.memory = memory;
        return;
    }
    ::operator delete(memory);
}

FileHandle::~FileHandle() {
    if (fd >= 0) close(fd);
}

void FileHandle::setPath(const char* openedPath) {
    size_t length = strlen(openedPath);
    if (length < sizeof shortPath) {
        memcpy(shortPath, openedPath, length + 1);
        longPath.clear();
    } else {
        shortPath[0] = '\0';
        longPath.assign(openedPath, length);
    }
}

FileHandle* newFileHandle(int fd, const char* path, bool pathOnly, bool canRead, bool canWrite,
                          bool followedLink, mode_t type) {
    FileHandle* h = new FileHandle;
    h->fd = fd;
    h->setPath(path);
    h->pathOnly = pathOnly;
    h->canRead = canRead;
    h->canWrite = canWrite;
    h->followedLink = followedLink;
    h->isPipeOrSocket = S_ISFIFO(type) || S_ISSOCK(type);

    return h;
}

bool descriptorForReading(FileHandle* h) {
    if (h->fd >= 0) return true;
    if (!h->opensOnRead) return failWith(ERROR_ACCESS_DENIED);
    int noFollowFlag = h->followedLink ? 0 : O_NOFOLLOW;
    int directoryFlag = S_ISDIR(h->facts.st.st_mode) ? O_DIRECTORY : 0;
    int fd = openRetrying(h->path(), O_RDONLY | O_NONBLOCK | noFollowFlag | directoryFlag |
                                               COMMON_OPEN_FLAGS);
    if (fd < 0) return failWithErrnoForPath(h->path());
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

bool factsOfHandle(FileHandle* h, EntryFacts* facts) {
    if (h->factsKnown) {
        *facts = h->facts;
        return true;
    }
    const char* path = h->path();
    if (h->fd >= 0) return readEntryFactsOfDescriptor(h->fd, path, h->followedLink, facts);
    int error = 0;
    if (!examineEntry(path, h->followedLink, facts, &error)) return failWithErrno(error);
    h->facts = *facts;  // an entry open: kept again until the next change through it
    h->factsKnown = true;
    return true;
}

HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (path == nullptr || path[0] == '\0') return invalidWith(ERROR_PATH_NOT_FOUND);
    if (disposition != OPEN_EXISTING) forgetEntry(path);  // it is made anew or emptied
    switch (disposition) {
    case CREATE_NEW:
        return createNew(path, access, share, flags);
    case CREATE_ALWAYS:
        return createAlways(path, access, flags);
    case OPEN_EXISTING: {
        if (isEntryOpen(access, flags)) return openEntry(path, access, flags);
        struct stat st;
        bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
        if ((noFollow ? lstat(path, &st) : stat(path, &st)) != 0) {
            return invalidWithErrnoForPath(path);
        }
        return openExisting(path, access, share, flags, st);
    }
    default:
        return invalidWith(ERROR_INVALID_PARAMETER);
    }
}

}  // namespace posix

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    if (posix::injectedFailure("CreateFileA", path)) return INVALID_HANDLE_VALUE;
    return posix::openFile(path, access, share, disposition, flagsAndAttributes);
}
