// The calls that work on names alone: DeleteFileA and MoveFileExA.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/posix/errors.h"
#include "platform/posix/recent_entry.h"
#include "platform/win32.h"

BOOL DeleteFileA(LPCSTR path) {
    if (posix::injectedFailure("DeleteFileA", path)) return FALSE;
    if (path == nullptr || path[0] == '\0') return posix::failWith(ERROR_PATH_NOT_FOUND);
    posix::forgetEntry(path);
    // Linux says EISDIR for a directory, POSIX allows EPERM: both are "access denied".
    if (unlink(path) != 0) return posix::failWithErrnoForPath(path);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (posix::injectedFailure("MoveFileExA", from)) return FALSE;
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        return posix::failWith(ERROR_PATH_NOT_FOUND);
    }
    posix::forgetEntry(from);
    posix::forgetEntry(to);
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        if (rename(from, to) != 0) return posix::failWithErrnoForPath(from);
        return TRUE;
    }
    // Without replacing: an existing `to` is ERROR_ALREADY_EXISTS, as Windows says for a move.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        return posix::failWith(posix::win32ErrorForMove(errno, from));
    }
    return TRUE;
}
