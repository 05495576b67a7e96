// Copies of files with their named streams, scratch file names, and the decrypt check.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/descriptor_io.h"
#include "platform/posix/errors.h"
#include "platform/posix/paths.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/xattr_values.h"
#include "platform/win32.h"

namespace posix {
namespace {

constexpr size_t COPY_CHUNK = 64 * 1024;
constexpr UINT LAST_TEMP_NUMBER = 0xFFFF;  // Windows numbers scratch files in 16 bits
constexpr size_t TEMP_PREFIX_MAX = 3;      // and uses at most three characters of the prefix

// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Opens a regular file for reading; FIFOs and devices are refused without blocking.
int openRegularForReading(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failWithErrnoForPath(path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        failWith(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// Copies the data; false with the last error set.
bool copyData(int from, int to) {
    std::vector<char> buffer(COPY_CHUNK);
    for (;;) {
        ssize_t n = readRetrying(from, buffer.data(), buffer.size());
        if (n < 0) return failWithErrno();
        if (n == 0) return true;
        size_t done = 0;
        int error = 0;
        if (!writeAllTo(to, buffer.data(), static_cast<size_t>(n), false, &done, &error)) {
            return failWith(win32WriteErrorFromErrno(error));
        }
    }
}

// The named streams (user.* attributes) of the descriptor, by name.
bool listNamedStreams(int fd, std::vector<std::string>* names) {
    std::vector<std::string> all;
    int error = 0;
    if (!listAttributeNames(ownerOpenAs(fd), &all, &error)) return failWithErrno(error);
    names->clear();
    for (std::string& name : all) {
        if (isNamedStreamAttribute(name)) names->push_back(std::move(name));
    }
    return true;
}

// Copies every named stream.
bool copyNamedStreams(int from, int to) {
    std::vector<std::string> names;
    if (!listNamedStreams(from, &names)) return false;
    std::string value;
    for (const std::string& name : names) {
        int error = 0;
        AttributeRead read = readAttributeValue(ownerOpenAs(from), name.c_str(), &value, &error);
        if (read == AttributeRead::Absent) continue;  // removed since the listing
        if (read == AttributeRead::Failed) return failWithErrno(error);
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return failWith(win32WriteErrorFromErrno(errno));
        }
    }
    return true;
}

// Copies data, named streams, permission bits and times into the open, empty `to`.
bool copyInto(int from, const struct stat& st, int to) {
    if (!copyData(from, to) || !copyNamedStreams(from, to)) return false;
    if (fchmod(to, st.st_mode & 07777) != 0) return failWithErrno();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to, times) != 0) return failWithErrno();
    return true;
}

// Writes the copy under a new name in the target's directory, then renames it over `to`: the
// copy is always a new file, and a link named `to` is replaced, never written through.
bool copyReplacing(int from, const struct stat& st, const char* to) {
    std::string scratch = directoryPartOf(to) + "/.qelvor-copy-XXXXXX";
    int fd = mkostemp(&scratch[0], O_CLOEXEC);
    if (fd < 0) return failWithErrnoForPath(to);
    bool copied = copyInto(from, st, fd);
    if (close(fd) != 0 && copied) copied = failWith(win32WriteErrorFromErrno(errno));
    if (copied && rename(scratch.c_str(), to) != 0) copied = failWithErrnoForPath(to);
    if (!copied) {
        DWORD error = GetLastError();
        unlink(scratch.c_str());
        SetLastError(error);
    }
    return copied;
}

// Removes the named streams that `fd` already has.
bool removeNamedStreams(int fd) {
    std::vector<std::string> names;
    if (!listNamedStreams(fd, &names)) return false;
    for (const std::string& name : names) {
        if (fremovexattr(fd, name.c_str()) != 0 && !meansNoSuchAttribute(errno)) {
            return failWithErrno();
        }
    }
    return true;
}

bool copyToNewName(int from, const struct stat& st, const char* to) {
    int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return failWithErrnoForPath(to);
    bool copied = copyInto(from, st, fd);
    if (close(fd) != 0 && copied) copied = failWith(win32WriteErrorFromErrno(errno));
    if (!copied) {
        DWORD error = GetLastError();
        unlink(to);
        SetLastError(error);
    }
    return copied;
}

// Overwrites an existing `to` as Windows does, in place, when it is an ordinary file with one
// name: no other name appears in its directory (the dumper copies into a directory it is
// listing). A link, or a file with other names, is replaced by a new file instead.
bool copyOver(int from, const struct stat& st, const char* to) {
    int fd = open(to, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return copyToNewName(from, st, to);
        if (errno == ELOOP) return copyReplacing(from, st, to);
        return failWithErrnoForPath(to);
    }
    struct stat target;
    if (fstat(fd, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1) {
        close(fd);
        return copyReplacing(from, st, to);
    }
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
        close(fd);  // copying a file onto itself would empty it
        return failWith(ERROR_SHARING_VIOLATION);
    }
    bool copied = (ftruncate(fd, 0) == 0 || failWithErrno()) && removeNamedStreams(fd) &&
                  copyInto(from, st, fd);
    if (close(fd) != 0 && copied) copied = failWith(win32WriteErrorFromErrno(errno));
    return copied;
}

std::string tempName(const char* prefix, UINT number) {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", number);
    return std::string(prefix, strnlen(prefix, TEMP_PREFIX_MAX)) + hex + ".TMP";
}

bool copyOut(const std::string& path, LPSTR out) {
    if (path.size() >= MAX_PATH) return failWith(ERROR_FILENAME_EXCED_RANGE);
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace
}  // namespace posix

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (posix::injectedFailure("CopyFileA", from)) return FALSE;
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        return posix::failWith(ERROR_PATH_NOT_FOUND);
    }
    posix::forgetEntry(to);
    posix::Descriptor source(posix::openRegularForReading(from));
    if (source.fd < 0) return FALSE;
    struct stat st;
    if (fstat(source.fd, &st) != 0) return posix::failWithErrno();
    bool copied = failIfExists ? posix::copyToNewName(source.fd, st, to)
                               : posix::copyOver(source.fd, st, to);
    return copied ? TRUE : FALSE;
}

UINT GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR out) {
    if (posix::injectedFailure("GetTempFileNameA", directory)) return 0;
    if (directory == nullptr || prefix == nullptr || out == nullptr) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (unique != 0) {  // the name alone: this program never asks for it
        posix::failWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (UINT number = 1; number <= posix::LAST_TEMP_NUMBER; ++number) {
        std::string path = posix::joinPath(directory, posix::tempName(prefix, number));
        if (path.size() >= MAX_PATH) {
            posix::failWith(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            close(fd);
            posix::copyOut(path, out);
            return number;
        }
        if (errno != EEXIST) {
            posix::failWithErrnoForPath(path.c_str());
            return 0;
        }
    }
    posix::failWith(ERROR_FILE_EXISTS);
    return 0;
}

BOOL DecryptFileA(LPCSTR path, DWORD) {
    if (posix::injectedFailure("DecryptFileA", path)) return FALSE;
    if (path == nullptr || path[0] == '\0') return posix::failWith(ERROR_PATH_NOT_FOUND);
    // The kernel decrypts what it can decrypt as it reads (fscrypt); data that stays encrypted
    // on this system (an EFS file seen through ntfs-3g) refuses to be read.
    posix::Descriptor file(posix::openRegularForReading(path));
    if (file.fd < 0) return FALSE;
    std::vector<char> buffer(posix::COPY_CHUNK);
    for (;;) {
        ssize_t n = posix::readRetrying(file.fd, buffer.data(), buffer.size());
        if (n < 0) return posix::failWith(ERROR_DECRYPTION_FAILED);
        if (n == 0) return TRUE;
    }
}
