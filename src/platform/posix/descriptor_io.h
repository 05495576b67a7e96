// Whole reads and writes on a descriptor, retried as POSIX requires: the one writer of the layer.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace posix {

// Writes all `size` bytes unless a real error happens (EINTR and short writes are retried, a
// non-blocking descriptor is waited for); `*done` is what reached the file, `*error` the errno of
// the failure. With `mayRaiseSigpipe` (pipes, sockets, standard output) a closed reader is
// EPIPE instead of the signal that would end the process.
bool writeAllTo(int fd, const char* data, size_t size, bool mayRaiseSigpipe, size_t* done,
                int* error);

// read(2), retried on EINTR.
ssize_t readRetrying(int fd, void* buffer, size_t size);

}  // namespace posix
