#include "platform/linux/scratch_copy.h"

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

#include "platform/linux/attribute_values.h"
#include "platform/linux/descriptor_files.h"
#include "platform/linux/paths.h"
#include "platform/linux/status.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr size_t COPY_CHUNK = 64 * 1024;
constexpr unsigned LAST_SCRATCH_NUMBER = 0xFFFF;  // Windows numbers scratch files in 16 bits
constexpr size_t SCRATCH_PREFIX_MAX = 3;          // and uses at most three bytes of the prefix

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
Status openRegularForReading(const char* path, int* fd) {
    *fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (*fd < 0) return statusForPath(errno, path);
    struct stat st;
    if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(*fd);
        *fd = -1;
        return failure(Failure::Other, EACCES);
    }
    return Status::success();
}

Status copyData(int from, int to) {
    std::vector<char> buffer(COPY_CHUNK);
    for (;;) {
        ssize_t n = readRetrying(from, buffer.data(), buffer.size());
        if (n < 0) return statusOfErrno(errno);
        if (n == 0) return Status::success();
        size_t done = 0;
        int error = 0;
        if (!writeAllTo(to, buffer.data(), static_cast<size_t>(n), false, &done, &error)) {
            return statusOfErrno(error);
        }
    }
}

// The named streams (user.* attributes) of the descriptor, by name.
Status listNamedStreams(int fd, std::vector<std::string>* names) {
    std::string list;
    int error = 0;
    if (!readAttributeNameList(AttributeOwner{nullptr, fd}, &list, &error)) {
        return statusOfErrno(error);
    }
    names->clear();
    size_t offset = 0;
    std::string_view name;
    while (nextAttributeName(list, &offset, &name)) {
        if (isNamedStreamAttribute(name)) names->emplace_back(name);
    }
    return Status::success();
}

Status copyNamedStreams(int from, int to) {
    std::vector<std::string> names;
    Status listed = listNamedStreams(from, &names);
    if (!listed.ok()) return listed;
    std::string value;
    for (const std::string& name : names) {
        int error = 0;
        AttributeRead read =
            readAttributeValue(AttributeOwner{nullptr, from}, name.c_str(), &value, &error);
        if (read == AttributeRead::Absent) continue;  // removed since the listing
        if (read == AttributeRead::Failed) return statusOfErrno(error);
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return statusOfErrno(errno);
        }
    }
    return Status::success();
}

// Copies data, named streams, permission bits and times into the open, empty `to`.
Status copyInto(int from, const struct stat& st, int to) {
    Status status = copyData(from, to);
    if (status.ok()) status = copyNamedStreams(from, to);
    if (!status.ok()) return status;
    if (fchmod(to, st.st_mode & 07777) != 0) return statusOfErrno(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to, times) != 0) return statusOfErrno(errno);
    return Status::success();
}

// Closes the copy: a close that fails after a good copy fails the copy.
Status closeCopy(int fd, Status copied) {
    if (close(fd) != 0 && copied.ok()) return statusOfErrno(errno);
    return copied;
}

Status copyReplacing(int from, const struct stat& st, const char* to) {
    std::string scratch = directoryPartOf(to) + "/.qelvor-copy-XXXXXX";
    int fd = mkostemp(&scratch[0], O_CLOEXEC);
    if (fd < 0) return statusForPath(errno, to);
    Status copied = closeCopy(fd, copyInto(from, st, fd));
    if (copied.ok() && rename(scratch.c_str(), to) != 0) copied = statusForPath(errno, to);
    if (!copied.ok()) unlink(scratch.c_str());
    return copied;
}

// Removes the named streams that `fd` already has.
Status removeNamedStreams(int fd) {
    std::vector<std::string> names;
    Status listed = listNamedStreams(fd, &names);
    if (!listed.ok()) return listed;
    for (const std::string& name : names) {
        if (fremovexattr(fd, name.c_str()) != 0 && !meansNoSuchAttribute(errno)) {
            return statusOfErrno(errno);
        }
    }
    return Status::success();
}

Status copyToNewName(int from, const struct stat& st, const char* to) {
    int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return statusForPath(errno, to);
    Status copied = closeCopy(fd, copyInto(from, st, fd));
    if (!copied.ok()) unlink(to);
    return copied;
}

// Overwrites an existing `to` as Windows does, in place, when it is an ordinary file with one
// name: no other name appears in its directory (the dumper copies into a directory it is
// listing). A link, or a file with other names, is replaced by a new file instead.
Status copyOver(int from, const struct stat& st, const char* to) {
    int fd = open(to, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return copyToNewName(from, st, to);
        if (errno == ELOOP) return copyReplacing(from, st, to);
        return statusForPath(errno, to);
    }
    struct stat target;
    if (fstat(fd, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1) {
        close(fd);
        return copyReplacing(from, st, to);
    }
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
        close(fd);  // copying a file onto itself would empty it
        return failure(Failure::SharingViolation, EBUSY);
    }
    Status copied = ftruncate(fd, 0) == 0 ? Status::success() : statusOfErrno(errno);
    if (copied.ok()) copied = removeNamedStreams(fd);
    if (copied.ok()) copied = copyInto(from, st, fd);
    return closeCopy(fd, copied);
}

std::string scratchName(const char* prefix, unsigned number) {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", number);
    return std::string(prefix, strnlen(prefix, SCRATCH_PREFIX_MAX)) + hex + ".TMP";
}

}  // namespace

Status makeScratchFile(const char* directory, const char* prefix, std::string* out) {
    if (directory == nullptr || prefix == nullptr || out == nullptr) {
        return failure(Failure::Other, EINVAL);
    }
    for (unsigned number = 1; number <= LAST_SCRATCH_NUMBER; ++number) {
        std::string path = joinPath(directory, scratchName(prefix, number));
        if (path.size() >= PATH_BYTES) return failure(Failure::Other, ENAMETOOLONG);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            close(fd);
            *out = path;
            return Status::success();
        }
        if (errno != EEXIST) return statusForPath(errno, path.c_str());
    }
    return failure(Failure::AlreadyExists, EEXIST);
}

Status copyWithStreams(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        return failure(Failure::PathNotFound, ENOENT);
    }
    int fd = -1;
    Status opened = openRegularForReading(from, &fd);
    if (!opened.ok()) return opened;
    Descriptor source(fd);
    struct stat st;
    if (fstat(source.fd, &st) != 0) return statusOfErrno(errno);
    return copyOver(source.fd, st, to);
}

Status checkDecrypted(const char* path) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    int fd = -1;
    Status opened = openRegularForReading(path, &fd);
    if (!opened.ok()) return opened;
    Descriptor file(fd);
    std::vector<char> buffer(COPY_CHUNK);
    for (;;) {
        ssize_t n = readRetrying(file.fd, buffer.data(), buffer.size());
        if (n < 0) return failure(Failure::Other, errno);
        if (n == 0) return Status::success();
    }
}

}  // namespace linuxfs
}  // namespace platform
