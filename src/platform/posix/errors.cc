// errno to Win32 error codes: the one table of the layer.
//
// Codes the program tests or prints come first; everything else falls to a code that still
// says what kind of failure it was rather than a generic "invalid function".
#include "platform/posix/errors.h"

#include "platform/faults.h"
#include "platform/posix/paths.h"

#include <errno.h>
#include <sys/stat.h>


namespace posix {

DWORD win32ErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:  // a directory part of the path is missing or is not a directory
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY:
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:  // the file system refuses a file (or a value) of this size
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    // An extended attribute value larger than Linux (64 KiB) or the file system allows, or a
    // value that does not fit the buffer given: a named stream too large for this system.
    case E2BIG:
    case ERANGE:
        return ERROR_FILE_TOO_LARGE;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOSYS:
        return ERROR_NOT_SUPPORTED;
    case ENODATA:  // no such extended attribute: the stream does not exist
        return ERROR_FILE_NOT_FOUND;
    case ELOOP:  // too many links, or O_NOFOLLOW met a link where a file was required
        return ERROR_CANT_ACCESS_FILE;
    case EIO:
        return ERROR_READ_FAULT;
    case EILSEQ:
        return ERROR_NO_UNICODE_TRANSLATION;
    case EXDEV:  // a rename across file systems
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

bool meansNoSuchAttribute(int errnoValue) {
    return errnoValue == ENODATA || errnoValue == ENOTSUP || errnoValue == EOPNOTSUPP;
}

DWORD win32ErrorForAttribute(int errnoValue) {
    return meansNoSuchAttribute(errnoValue) ? ERROR_FILE_NOT_FOUND
                                            : win32ErrorFromErrno(errnoValue);
}

DWORD win32ErrorForMove(int errnoValue, const char* from) {
    if (errnoValue == EEXIST) return ERROR_ALREADY_EXISTS;
    return win32ErrorForPath(errnoValue, from);
}

DWORD win32ErrorForListing(int errnoValue, const char* directory) {
    if (errnoValue != ENOENT && errnoValue != ENOTDIR) return win32ErrorFromErrno(errnoValue);
    struct stat st;
    if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

DWORD win32WriteErrorFromErrno(int errnoValue) {
    return errnoValue == EIO ? ERROR_WRITE_FAULT : win32ErrorFromErrno(errnoValue);
}

// Async-signal-safe (no allocation: DeleteFileA may run in a console control routine).
DWORD win32ErrorForPath(int errnoValue, const char* path) {
    if (errnoValue != ENOENT || path == nullptr) return win32ErrorFromErrno(errnoValue);
    char directory[MAX_PATH];
    if (!directoryPartInto(path, directory, sizeof directory)) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

BOOL failWithErrnoForPath(const char* path) {
    int saved = errno;
    return failWith(win32ErrorForPath(saved, path));
}

BOOL failWithErrno(int errnoValue) { return failWith(win32ErrorFromErrno(errnoValue)); }

BOOL failWithErrno() { return failWithErrno(errno); }

BOOL failWith(DWORD code) {
    SetLastError(code);
    return FALSE;
}

bool injectedFailure(const char* call, const char* path) {
    DWORD error = ERROR_SUCCESS;
    if (!faults::shouldFail(call, path, &error)) return false;
    SetLastError(error);
    return true;
}

}  // namespace posix
