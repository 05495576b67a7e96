#include "platform/linux/descriptor_files.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/status.h"

namespace platform {
namespace linuxfs {
namespace {

// The most that a gathering file keeps of its writes before it hands them to the kernel.
constexpr size_t WRITE_GATHER_BYTES = 64 * 1024;

// Waits until `fd` takes more bytes; false when it never will.
bool waitWritable(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// One write(2) that reports EPIPE instead of ending the process with SIGPIPE: the signal is
// blocked for the write, and the one it raised is taken before it is unblocked.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size, bool mayRaise) {
    if (!mayRaise) return write(fd, data, size);
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        const struct timespec zero = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n;
}

}  // namespace

bool writeAllTo(int fd, const char* data, size_t size, bool mayRaiseSigpipe, size_t* done,
                int* error) {
    *done = 0;
    while (*done < size) {
        ssize_t n = writeWithoutSigpipe(fd, data + *done, size - *done, mayRaiseSigpipe);
        if (n > 0) {
            *done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(fd)) {
            continue;
        } else {
            *error = n < 0 ? errno : EIO;  // a write that takes nothing would loop forever
            return false;
        }
    }
    return true;
}

ssize_t readRetrying(int fd, void* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

DescriptorReadable::~DescriptorReadable() {
    if (fd_ >= 0) ::close(fd_);
}

Status DescriptorReadable::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    *got = 0;
    if (pathOnly_) return failure(Failure::Other, EACCES);
    ssize_t n = readRetrying(fd_, buffer, wanted);
    if (n < 0) return statusOfErrno(errno);
    *got = static_cast<uint32_t>(n);
    return Status::success();
}

Status DescriptorReadable::seekTo(uint64_t offset) {
    if (pathOnly_) return failure(Failure::Other, EACCES);
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return statusOfErrno(errno);
    return Status::success();
}

DescriptorWritable::~DescriptorWritable() {
    if (fd_ < 0) return;
    flush();
    ::close(fd_);
}

Status DescriptorWritable::writeThrough(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    size_t done = 0;
    int error = 0;
    bool ok = writeAllTo(fd_, reinterpret_cast<const char*>(bytes), count, isPipeOrSocket_, &done,
                         &error);
    *written = static_cast<uint32_t>(done);
    return ok ? Status::success() : statusOfErrno(error);
}

Status DescriptorWritable::flush() {
    if (!failed_.ok()) return failed_;
    if (pending_.empty()) return Status::success();
    size_t done = 0;
    int error = 0;
    bool ok = writeAllTo(fd_, pending_.data(), pending_.size(), false, &done, &error);
    pending_.clear();
    if (!ok) failed_ = statusOfErrno(error);
    return failed_;
}

Status DescriptorWritable::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    *written = 0;
    if (fd_ < 0) return failure(Failure::Other, EBADF);
    if (!failed_.ok()) return failed_;
    if (!gathers_) return writeThrough(bytes, count, written);
    if (pending_.size() + count <= WRITE_GATHER_BYTES) {
        if (pending_.capacity() < WRITE_GATHER_BYTES) pending_.reserve(WRITE_GATHER_BYTES);
        pending_.append(reinterpret_cast<const char*>(bytes), count);
        *written = count;
        return Status::success();
    }
    Status flushed = flush();
    if (!flushed.ok()) return flushed;
    if (count >= WRITE_GATHER_BYTES) {
        return writeThrough(bytes, count, written);
    }
    pending_.assign(reinterpret_cast<const char*>(bytes), count);
    *written = count;
    return Status::success();
}

Status DescriptorWritable::close() {
    if (fd_ < 0) return failure(Failure::Other, EBADF);
    Status flushed = flush();
    int closeError = 0;
    if (::close(fd_) != 0 && errno != EINTR) closeError = errno;
    fd_ = -1;
    if (!flushed.ok()) return flushed;
    // A deferred write error (NFS, for one) still means the data may not have reached the file.
    if (closeError != 0) return statusOfErrno(closeError);
    return Status::success();
}

Status ConsoleFile::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    size_t done = 0;
    int error = 0;
    bool ok = writeAllTo(fd_, reinterpret_cast<const char*>(bytes), count, isPipeOrSocket_.load(),
                         &done, &error);
    *written = static_cast<uint32_t>(done);
    return ok ? Status::success() : statusOfErrno(error);
}

bool ConsoleFile::refresh() {
    if (fcntl(fd_, F_GETFD) < 0) return false;
    struct stat st;
    bool pipe = fstat(fd_, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    isPipeOrSocket_.store(pipe);
    return true;
}

int descriptorOf(WritableFile& file) {
    DescriptorWritable* own = dynamic_cast<DescriptorWritable*>(&file);
    return own == nullptr ? -1 : own->descriptor();
}

int descriptorOf(ReadableFile& file) {
    DescriptorReadable* own = dynamic_cast<DescriptorReadable*>(&file);
    return own == nullptr ? -1 : own->descriptor();
}

}  // namespace linuxfs
}  // namespace platform
