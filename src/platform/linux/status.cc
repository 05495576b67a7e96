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

}  // namespace linuxfs
}  // namespace platform
