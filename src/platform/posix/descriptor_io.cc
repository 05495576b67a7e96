#include "platform/posix/descriptor_io.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace posix {
namespace {

// Waits until `fd` takes more bytes; false when it never will.
bool waitWritable(int fd) {
    struct pollfd p = {fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// One write(2) that reports EPIPE instead of killing the process with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size, bool mayRaise) {
    if (!mayRaise) return write(fd, data, size);
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        const struct timespec zero = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);  // the signal this write raised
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
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace posix
