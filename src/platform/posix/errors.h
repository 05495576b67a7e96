// The one place where a failing system call becomes a Win32 error code.
#pragma once

#include "platform/win32.h"

namespace posix {

// The Win32 code for an errno value.
DWORD win32ErrorFromErrno(int errnoValue);
// The same for a call on `path`: ENOENT is ERROR_PATH_NOT_FOUND when the directory part of
// `path` is missing, as Windows tells the two apart.
DWORD win32ErrorForPath(int errnoValue, const char* path);
BOOL failWithErrnoForPath(const char* path);
// Whether a failed attribute call means that the attribute (the named stream) does not exist:
// there is none of that name, or the file system keeps no attributes at all.
bool meansNoSuchAttribute(int errnoValue);
// The Win32 code of a failed attribute call: ERROR_FILE_NOT_FOUND for no such attribute.
DWORD win32ErrorForAttribute(int errnoValue);
// The code of a failed rename of `from` that must not replace: an existing target is
// ERROR_ALREADY_EXISTS.
DWORD win32ErrorForMove(int errnoValue, const char* from);
// The code of a failed listing of `directory`: ERROR_PATH_NOT_FOUND when the directory itself
// is missing or no directory, ERROR_FILE_NOT_FOUND when only the entry asked for is.
DWORD win32ErrorForListing(int errnoValue, const char* directory);
// The same for a failed write: EIO is then ERROR_WRITE_FAULT rather than ERROR_READ_FAULT.
DWORD win32WriteErrorFromErrno(int errnoValue);
// Sets the thread's last error from `errnoValue` (errno when omitted) and returns FALSE, so a
// failing call ends with `return failWithErrno();`.
BOOL failWithErrno(int errnoValue);
BOOL failWithErrno();
// Sets the thread's last error to `code` and returns FALSE.
BOOL failWith(DWORD code);

// True, with the last error set to the injected code, when a test armed a failure of this call
// of `call` on `path` (never in the shipped program).
bool injectedFailure(const char* call, const char* path);

}  // namespace posix
