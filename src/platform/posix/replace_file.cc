// ReplaceFileA: a rename that keeps what Windows keeps of the replaced file, its permissions
// (the ACL there, the mode and owner here), so that a user's choice of who may read a file
// survives its replacement.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/errors.h"
#include "platform/posix/recent_entry.h"
#include "platform/win32.h"

namespace {

// Gives `replacement` the owner and group of `replaced`, as far as the process may (the owner
// needs root, the group membership; whatever is refused stays as it is), and its mode as far as
// the replacement's own allows.
void takeOverPermissions(const char* replacement, const struct stat& replaced) {
    struct stat st;
    if (lstat(replacement, &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (st.st_uid != replaced.st_uid || st.st_gid != replaced.st_gid) {
        bool ownerTaken = lchown(replacement, replaced.st_uid, replaced.st_gid) == 0;
        if (!ownerTaken && lchown(replacement, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            // Neither owner nor group may be given: the new dump keeps the process's own.
        }
    }
    // After the owner: a change of owner clears the set-id bits, which the mode puts back.
    // No wider than the replacement: its creator may have narrowed it for what it holds.
    mode_t mode = replaced.st_mode & st.st_mode & 07777;
    if (fchmodat(AT_FDCWD, replacement, mode, AT_SYMLINK_NOFOLLOW) != 0) {
        // A mode that cannot be given leaves the new dump as it was created.
    }
}

}  // namespace

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR, DWORD, LPVOID, LPVOID) {
    if (posix::injectedFailure("ReplaceFileA", replaced)) return FALSE;
    if (replaced == nullptr || replacement == nullptr || replaced[0] == '\0' ||
        replacement[0] == '\0') {
        return posix::failWith(ERROR_PATH_NOT_FOUND);
    }
    posix::forgetEntry(replaced);
    posix::forgetEntry(replacement);
    struct stat old;
    if (lstat(replaced, &old) != 0) return posix::failWithErrnoForPath(replaced);
    if (!S_ISLNK(old.st_mode)) takeOverPermissions(replacement, old);
    if (rename(replacement, replaced) != 0) return posix::failWithErrnoForPath(replacement);
    return TRUE;
}
