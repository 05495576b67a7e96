// ReadFile, WriteFile, CloseHandle, GetFileInformationByHandle and SetFileTime: each takes the
// handle kinds it serves and refuses the others with ERROR_INVALID_HANDLE.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/streams.h"

namespace posix {
namespace {

const char* pathOf(HANDLE handle) {
    Handle* h = handleFrom(handle);
    return h ? h->path() : nullptr;
}

// Writes `count` bytes through a descriptor: all of them, or FALSE with what did reach the file.
BOOL writeToDescriptor(int fd, bool mayRaiseSigpipe, const void* buffer, DWORD count,
                       LPDWORD bytesWritten) {
    size_t done = 0;
    int error = 0;
    bool ok = writeAllTo(fd, static_cast<const char*>(buffer), count, mayRaiseSigpipe, &done,
                         &error);
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
    return ok ? TRUE : failWith(win32WriteErrorFromErrno(error));
}

// The bytes of this WriteFile that go on (all, unless a test injects a short write) and the
// injected result; `*injected` is ERROR_SUCCESS when no fault applies.
DWORD acceptedBytes(const char* path, DWORD count, DWORD* injected) {
    DWORD limit = faults::writeLimit(path, count, injected);
    return limit < count ? limit : count;
}

// WriteFile on a file handle: gathered for a regular file, straight through for the others.
BOOL writeToFile(FileHandle* h, const void* buffer, DWORD count, LPDWORD bytesWritten) {
    if (!h->canWrite) return failWith(ERROR_ACCESS_DENIED);
    noteEntryChange();  // the file's size and time change: facts kept of it are old
    if (h->writeFailure != ERROR_SUCCESS) return failWith(h->writeFailure);
    DWORD injected = ERROR_SUCCESS;
    DWORD accepted = acceptedBytes(h->path(), count, &injected);
    BOOL ok = TRUE;
    if (!h->gathersWrites) {
        ok = writeToDescriptor(h->fd, h->isPipeOrSocket, buffer, accepted, bytesWritten);
    } else if (h->pending.size() + accepted <= WRITE_GATHER_BYTES) {
        if (h->pending.capacity() < WRITE_GATHER_BYTES) h->pending.reserve(WRITE_GATHER_BYTES);
        h->pending.append(static_cast<const char*>(buffer), accepted);
        if (bytesWritten) *bytesWritten = accepted;
    } else if (!flushWrites(h)) {
        ok = FALSE;
    } else if (accepted >= WRITE_GATHER_BYTES) {
        ok = writeToDescriptor(h->fd, false, buffer, accepted, bytesWritten);
    } else {
        h->pending.assign(static_cast<const char*>(buffer), accepted);
        if (bytesWritten) *bytesWritten = accepted;
    }
    if (ok && injected != ERROR_SUCCESS) return failWith(injected);
    return ok;
}

BOOL readFromFile(FileHandle* h, void* buffer, DWORD count, LPDWORD bytesRead) {
    if (!h->canRead) return failWith(ERROR_ACCESS_DENIED);
    if (!flushWrites(h)) return FALSE;
    if (!descriptorForReading(h)) return FALSE;
    ssize_t n = readRetrying(h->fd, buffer, count);
    if (n < 0) return failWithErrno();
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL closeFile(FileHandle* h) {
    bool flushed = flushWrites(h);
    DWORD writeFailure = h->writeFailure;
    int closeError = 0;
    if (h->fd >= 0 && close(h->fd) != 0 && errno != EINTR) closeError = errno;
    h->fd = -1;
    delete h;
    if (!flushed) return failWith(writeFailure);
    // A deferred write error (NFS, for one) still means the data may not have reached the file.
    if (closeError != 0) return failWithErrno(closeError);
    return TRUE;
}

// The facts GetFileInformationByHandle reports: a file handle's own, a stream's file's.
bool factsBehind(Handle* h, EntryFacts* facts) {
    if (FileHandle* file = handleAs<FileHandle>(h)) {
        return flushWrites(file) && factsOfHandle(file, facts);
    }
    if (StreamHandle* stream = handleAs<StreamHandle>(h)) {
        int error = 0;
        return examineEntry(stream->path(), false, facts, &error) || failWithErrno(error);
    }
    return failWith(ERROR_INVALID_HANDLE);
}

void fillInformation(const EntryFacts& facts, BY_HANDLE_FILE_INFORMATION* info) {
    const struct stat& st = facts.st;
    uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t index = static_cast<uint64_t>(st.st_ino);
    info->dwFileAttributes = facts.attributes;
    info->ftCreationTime = fileTimeFromTimespec(facts.created);
    info->ftLastAccessTime = fileTimeFromTimespec(st.st_atim);
    info->ftLastWriteTime = fileTimeFromTimespec(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index);
}

}  // namespace

bool flushWrites(FileHandle* h) {
    if (h->writeFailure != ERROR_SUCCESS) return failWith(h->writeFailure);
    if (h->pending.empty()) return true;
    size_t done = 0;
    int error = 0;
    bool ok = writeAllTo(h->fd, h->pending.data(), h->pending.size(), false, &done, &error);
    h->pending.clear();
    if (ok) return true;
    h->writeFailure = win32WriteErrorFromErrno(error);
    return failWith(h->writeFailure);
}

}  // namespace posix

using posix::ConsoleHandle;
using posix::FileHandle;
using posix::Handle;
using posix::StreamHandle;
using posix::handleAs;

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead) *bytesRead = 0;
    if (posix::injectedFailure("ReadFile", posix::pathOf(file))) return FALSE;
    if (FileHandle* h = handleAs<FileHandle>(file)) {
        return posix::readFromFile(h, buffer, count, bytesRead);
    }
    if (StreamHandle* h = handleAs<StreamHandle>(file)) {
        return posix::readFromStream(h, buffer, count, bytesRead);
    }
    if (handleAs<ConsoleHandle>(file)) return posix::failWith(ERROR_ACCESS_DENIED);
    return posix::failWith(ERROR_INVALID_HANDLE);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                      DWORD moveMethod) {
    if (posix::injectedFailure("SetFilePointerEx", posix::pathOf(file))) return FALSE;
    FileHandle* h = handleAs<FileHandle>(file);
    if (h == nullptr || moveMethod != FILE_BEGIN) return posix::failWith(ERROR_INVALID_HANDLE);
    if (!posix::flushWrites(h) || !posix::descriptorForReading(h)) return FALSE;
    off_t at = lseek(h->fd, static_cast<off_t>(distance.QuadPart), SEEK_SET);
    if (at < 0) return posix::failWithErrno();
    if (newPointer) newPointer->QuadPart = at;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten) *bytesWritten = 0;
    if (posix::injectedFailure("WriteFile", posix::pathOf(file))) return FALSE;
    if (FileHandle* h = handleAs<FileHandle>(file)) {
        return posix::writeToFile(h, buffer, count, bytesWritten);
    }
    if (StreamHandle* h = handleAs<StreamHandle>(file)) {
        return posix::writeToStream(h, buffer, count, bytesWritten);
    }
    if (ConsoleHandle* h = handleAs<ConsoleHandle>(file)) {
        DWORD injected = ERROR_SUCCESS;
        DWORD accepted = posix::acceptedBytes(h->path(), count, &injected);
        BOOL ok = posix::writeToDescriptor(h->fd, h->isPipeOrSocket.load(), buffer, accepted,
                                           bytesWritten);
        if (ok && injected != ERROR_SUCCESS) return posix::failWith(injected);
        return ok;
    }
    return posix::failWith(ERROR_INVALID_HANDLE);
}

BOOL CloseHandle(HANDLE handle) {
    if (posix::injectedFailure("CloseHandle", posix::pathOf(handle))) return FALSE;
    Handle* h = posix::handleFrom(handle);
    if (h == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    switch (h->kind) {
    case posix::HandleKind::Console:
        return TRUE;  // standard output stays open
    case posix::HandleKind::File:
        return posix::closeFile(static_cast<FileHandle*>(h));
    case posix::HandleKind::Stream:
        return posix::closeStream(static_cast<StreamHandle*>(h));
    case posix::HandleKind::Thread:
        return posix::closeThread(h) ? TRUE : FALSE;
    case posix::HandleKind::Search:
    case posix::HandleKind::StreamSearch:
        delete h;  // as FindClose does
        return TRUE;
    }
    return posix::failWith(ERROR_INVALID_HANDLE);
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    if (posix::injectedFailure("GetFileInformationByHandle", posix::pathOf(file))) return FALSE;
    Handle* h = posix::handleFrom(file);
    if (h == nullptr || info == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    posix::EntryFacts facts;
    if (!posix::factsBehind(h, &facts)) return FALSE;
    posix::fillInformation(facts, info);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    if (posix::injectedFailure("SetFileTime", posix::pathOf(file))) return FALSE;
    FileHandle* fileHandle = handleAs<FileHandle>(file);
    StreamHandle* stream = handleAs<StreamHandle>(file);
    if (fileHandle == nullptr && stream == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    (void)creation;  // Linux has no call that sets a birth time; it is left as it is
    if (lastAccess == nullptr && lastWrite == nullptr) return TRUE;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess) times[0] = posix::timespecFromFileTime(*lastAccess);
    if (lastWrite) times[1] = posix::timespecFromFileTime(*lastWrite);
    // By name, so that O_PATH handles of links and special files work too; a stream's handle
    // sets its file's times.
    // Data still gathered would reach the file later and stamp its time anew.
    if (fileHandle != nullptr && !posix::flushWrites(fileHandle)) return FALSE;
    bool follow = fileHandle != nullptr && fileHandle->followedLink;
    const char* path = fileHandle ? fileHandle->path() : stream->path();
    if (utimensat(AT_FDCWD, path, times, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return posix::failWithErrno();
    }
    if (fileHandle) fileHandle->factsKnown = false;  // the times kept from the open are stale
    posix::forgetEntry(path);
    return TRUE;
}
