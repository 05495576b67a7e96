// The one place where the system's last error becomes the seam's failure value.
#include "platform/windows/win32_file_system.h"

namespace platform {

Status lastErrorStatus() {
    DWORD error = GetLastError();
    Status status;
    status.systemError = error;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        status.failure = Failure::FileNotFound;
        break;
    case ERROR_PATH_NOT_FOUND:
        status.failure = Failure::PathNotFound;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        status.failure = Failure::AlreadyExists;
        break;
    case ERROR_NO_MORE_FILES:
        status.failure = Failure::EndOfListing;
        break;
    case ERROR_SHARING_VIOLATION:
        status.failure = Failure::SharingViolation;
        break;
    default:
        status.failure = Failure::Other;
        break;
    }
    return status;
}

Status statusOf(BOOL succeeded) { return succeeded ? Status::success() : lastErrorStatus(); }

}  // namespace platform
