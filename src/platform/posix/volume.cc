// GetVolumeInformationByHandleW: of a volume's flags, the one the program asks, whether named
// streams are kept there. A file system that keeps no user extended attributes (ntfs-3g with
// streams_interface=none, some FUSE and network file systems) refuses any look-up of a user.*
// name with ENOTSUP; one that keeps them answers that the attribute does not exist.
#include <errno.h>
#include <sys/xattr.h>

#include "platform/faults.h"
#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace {

// A name no program sets: only whether the look-up is refused matters.
constexpr const char PROBE_ATTRIBUTE[] = "user.qelvor.volume-probe";

}  // namespace

BOOL GetVolumeInformationByHandleW(HANDLE file, WCHAR*, DWORD, LPDWORD, LPDWORD, LPDWORD flags,
                                   WCHAR*, DWORD) {
    posix::Handle* h = posix::handleFrom(file);
    const char* path = h != nullptr ? h->path() : nullptr;
    if (posix::injectedFailure("GetVolumeInformationByHandleW", path)) return FALSE;
    if (path == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    bool refused = lgetxattr(path, PROBE_ATTRIBUTE, nullptr, 0) < 0 &&
                   (errno == ENOTSUP || errno == EOPNOTSUPP);
    if (flags != nullptr) *flags = refused ? 0 : FILE_NAMED_STREAMS;
    return TRUE;
}
