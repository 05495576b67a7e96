// The files of FileSystem behind a descriptor: dumps being read, dumps and logs being written,
// standard output and standard error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

// Writes all `size` bytes unless a real error happens (EINTR and short writes are retried, a
// non-blocking descriptor is waited for); `*done` is what reached the file, `*error` the errno of
// the failure. With `mayRaiseSigpipe` (pipes, sockets) a closed reader is EPIPE instead of the
// signal that would end the process.
bool writeAllTo(int fd, const char* data, size_t size, bool mayRaiseSigpipe, size_t* done,
                int* error);
// read(2), retried on EINTR.
ssize_t readRetrying(int fd, void* buffer, size_t size);

// A file opened for reading. `pathOnly`: opened O_PATH (a FIFO, socket or device is never read,
// which could block or act on a device): every read and seek is refused.
class DescriptorReadable final : public ReadableFile {
public:
    DescriptorReadable(int fd, bool pathOnly) : fd_(fd), pathOnly_(pathOnly) {}
    ~DescriptorReadable() override;
    DescriptorReadable(const DescriptorReadable&) = delete;
    DescriptorReadable& operator=(const DescriptorReadable&) = delete;

    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
    Status seekTo(uint64_t offset) override;
    // The descriptor of a file that can be read; -1 for an O_PATH one.
    int descriptor() const { return pathOnly_ ? -1 : fd_; }

private:
    int fd_;
    bool pathOnly_;
};

// A file opened for writing. A file this backend has just made for itself alone (a new dump,
// written under a new name and renamed when whole) gathers its writes and hands them to the
// kernel in large pieces; every other file sees each write as it is made. A write that failed
// is the result of every later write and of the close.
class DescriptorWritable final : public WritableFile {
public:
    DescriptorWritable(int fd, bool gathersWrites, bool isPipeOrSocket)
        : fd_(fd), gathers_(gathersWrites), isPipeOrSocket_(isPipeOrSocket) {}
    ~DescriptorWritable() override;
    DescriptorWritable(const DescriptorWritable&) = delete;
    DescriptorWritable& operator=(const DescriptorWritable&) = delete;

    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    Status close() override;
    int descriptor() const { return fd_; }

private:
    Status writeThrough(const uint8_t* bytes, uint32_t count, uint32_t* written);
    Status flush();

    int fd_;
    bool gathers_;
    bool isPipeOrSocket_;
    std::string pending_;
    Status failed_;
};

// Standard output (1) or standard error (2): never closed by close(). Whether a write may raise
// SIGPIPE is looked at each time the backend hands the file out; threads share the object.
class ConsoleFile final : public WritableFile {
public:
    explicit ConsoleFile(int fd) : fd_(fd) {}
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    Status close() override { return Status::success(); }
    // Looks at what the descriptor is now; false when it is not open.
    bool refresh();

private:
    const int fd_;
    std::atomic<bool> isPipeOrSocket_{true};
};

// The descriptor behind a file of this backend; -1 for another file or one without data access.
int descriptorOf(WritableFile& file);
int descriptorOf(ReadableFile& file);

}  // namespace linuxfs
}  // namespace platform
