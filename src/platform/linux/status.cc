#include "platform/linux/status.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/linux/paths.h"

namespace platform {
namespace linuxfs {
namespace {

// Whether `directory` is there and is a directory.
bool isDirectory(const char* directory) {
    struct stat st;
    return stat(directory, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status statusOfErrno(int error) {
    switch (error) {
    case 0:
        return Status::success();
    case ENOENT:
    case ENODATA:  // no such extended attribute: the stream does not exist
        return failure(Failure::FileNotFound, error);
    case ENOTDIR:  // a directory part of the path is missing or no directory
        return failure(Failure::PathNotFound, error);
    case EEXIST:
        return failure(Failure::AlreadyExists, error);
    case EBUSY:
    case ETXTBSY:
        return failure(Failure::SharingViolation, error);
    default:
        return failure(Failure::Other, error);
    }
}

Status statusForPath(int error, const char* path) {
    if (error != ENOENT || path == nullptr) return statusOfErrno(error);
    char directory[PATH_BYTES];
    if (!directoryPartInto(path, directory, sizeof directory)) return statusOfErrno(error);
    if (!isDirectory(directory)) return failure(Failure::PathNotFound, error);
    return statusOfErrno(error);
}

Status statusForListing(int error, const char* directory) {
    if (error != ENOENT && error != ENOTDIR) return statusOfErrno(error);
    if (!isDirectory(directory)) return failure(Failure::PathNotFound, error);
    return failure(Failure::FileNotFound, error);
}

bool meansNoSuchAttribute(int error) {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

Status statusForAttribute(int error) {
    if (meansNoSuchAttribute(error)) return failure(Failure::FileNotFound, error);
    return statusOfErrno(error);
}

uint32_t messageCodeOf(const Status& status) {
    constexpr uint32_t PATH_NOT_FOUND = 3;
    // ENOENT of a path whose directory is missing.
    if (status.failure == Failure::PathNotFound) return PATH_NOT_FOUND;
    return messageCodeOfErrno(static_cast<int>(status.systemError));
}

// The numbers of the Windows error codes that messages show.
uint32_t messageCodeOfErrno(int error) {
    constexpr uint32_t INVALID_FUNCTION = 1, FILE_NOT_FOUND = 2, PATH_NOT_FOUND = 3,
                       TOO_MANY_OPEN_FILES = 4, ACCESS_DENIED = 5, INVALID_HANDLE = 6,
                       NOT_ENOUGH_MEMORY = 8, READ_FAULT = 30, SHARING_VIOLATION = 32,
                       NOT_SUPPORTED = 50, FILE_EXISTS = 80, INVALID_PARAMETER = 87,
                       DISK_FULL = 112, DIR_NOT_EMPTY = 145, FILENAME_EXCED_RANGE = 206,
                       FILE_TOO_LARGE = 223, NO_UNICODE_TRANSLATION = 1113, CANT_ACCESS_FILE = 1920;
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
    case ENODATA:
        return FILE_NOT_FOUND;
    case ENOTDIR:
        return PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ACCESS_DENIED;
    case EBADF:
        return INVALID_HANDLE;
    case ENOMEM:
        return NOT_ENOUGH_MEMORY;
    case ETXTBSY:
    case EBUSY:
        return SHARING_VIOLATION;
    case EEXIST:
        return FILE_EXISTS;
    case ENOTEMPTY:
        return DIR_NOT_EMPTY;
    case EINVAL:
        return INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DISK_FULL;
    case ENAMETOOLONG:
        return FILENAME_EXCED_RANGE;
    case E2BIG:
    case ERANGE:
        return FILE_TOO_LARGE;
    case ENOTSUP:
    case ENOSYS:
    case EXDEV:
        return NOT_SUPPORTED;
    case ELOOP:
        return CANT_ACCESS_FILE;
    case EIO:
        return READ_FAULT;
    case EILSEQ:
        return NO_UNICODE_TRANSLATION;
    default:
        return INVALID_FUNCTION;
    }
}

}  // namespace linuxfs
}  // namespace platform
