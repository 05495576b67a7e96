// GetFileAttributes and SetFileAttributes. The word read is the one find data gives; the only
// attribute that is set is the read-only state, which is the owner's write permission here.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/text.h"
#include "platform/win32.h"

namespace {

DWORD attributesOf(const char* path) {
    if (posix::injectedFailure("GetFileAttributesA", path)) return INVALID_FILE_ATTRIBUTES;
    if (path == nullptr || path[0] == '\0') {
        posix::failWith(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    posix::EntryFacts facts;
    int error = 0;
    if (!posix::examineEntryRecalling(path, false, &facts, &error)) {
        errno = error;
        posix::failWithErrnoForPath(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return facts.attributes;
}

BOOL setReadOnlyState(const char* path, DWORD attributes) {
    if (posix::injectedFailure("SetFileAttributesA", path)) return FALSE;
    if (path == nullptr || path[0] == '\0') return posix::failWith(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(path, &st) != 0) return posix::failWithErrnoForPath(path);
    if (S_ISLNK(st.st_mode)) return TRUE;  // a link has no permissions of its own
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (wanted == mode) return TRUE;
    posix::forgetEntry(path);
    // The kernel allows the change to the owner and to root alone (EPERM: access denied).
    if (fchmodat(AT_FDCWD, path, wanted, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EOPNOTSUPP) return TRUE;  // it became a link since the lstat
        return posix::failWithErrnoForPath(path);
    }
    return TRUE;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) { return attributesOf(path); }

DWORD GetFileAttributesW(LPCWSTR path) {
    if (path == nullptr) return attributesOf(nullptr);
    return attributesOf(posix::bytesFromWide(path).c_str());
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    return setReadOnlyState(path, attributes);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (path == nullptr) return setReadOnlyState(nullptr, attributes);
    return setReadOnlyState(posix::bytesFromWide(path).c_str(), attributes);
}
