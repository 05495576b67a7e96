// Threads, locks, condition variables and atomic counters over pthreads and the compiler's
// atomics. A thread handle is waited for by joining it; the lock and the condition variable are
// a pthread mutex and condition, which is what Windows' slim lock and condition promise here:
// exclusive ownership, and waits that may wake spuriously.
#include <errno.h>
#include <pthread.h>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace {

struct StartArguments {
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

void* runThread(void* raw) {
    StartArguments arguments = *static_cast<StartArguments*>(raw);
    delete static_cast<StartArguments*>(raw);
    arguments.start(arguments.parameter);
    return nullptr;
}

}  // namespace

namespace posix {

// A thread of CreateThread: joined by the first wait, detached at the close when it never was.
struct ThreadHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::Thread;
    ThreadHandle() : Handle(KIND) {}
    pthread_t thread{};
    bool joined = false;
};

bool closeThread(Handle* handle) {
    ThreadHandle* h = static_cast<ThreadHandle*>(handle);
    if (!h->joined) pthread_detach(h->thread);
    delete h;
    return true;
}

}  // namespace posix

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
    if (start == nullptr || flags != 0) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
    posix::ThreadHandle* h = new posix::ThreadHandle;
    StartArguments* arguments = new StartArguments{start, parameter};
    int error = pthread_create(&h->thread, &attributes, runThread, arguments);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete arguments;
        delete h;
        posix::failWithErrno(error);
        return nullptr;
    }
    static LONG volatile lastThreadId = 0;
    if (threadId != nullptr) *threadId = static_cast<DWORD>(InterlockedIncrement(&lastThreadId));
    return h;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    posix::ThreadHandle* h = posix::handleAs<posix::ThreadHandle>(object);
    if (h == nullptr) {
        posix::failWith(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (milliseconds != INFINITE) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (!h->joined) {
        int error = pthread_join(h->thread, nullptr);
        if (error != 0) {
            posix::failWithErrno(error);
            return WAIT_FAILED;
        }
        h->joined = true;
    }
    return WAIT_OBJECT_0;
}

void InitializeSRWLock(PSRWLOCK lock) { pthread_mutex_init(&lock->mutex, nullptr); }

void AcquireSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_lock(&lock->mutex); }

void ReleaseSRWLockExclusive(PSRWLOCK lock) { pthread_mutex_unlock(&lock->mutex); }

void InitializeConditionVariable(PCONDITION_VARIABLE condition) {
    pthread_cond_init(&condition->cond, nullptr);
}

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds,
                               ULONG flags) {
    if (milliseconds != INFINITE || flags != 0) return posix::failWith(ERROR_INVALID_PARAMETER);
    int error = pthread_cond_wait(&condition->cond, &lock->mutex);
    if (error != 0) return posix::failWithErrno(error);
    return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE condition) {
    pthread_cond_signal(&condition->cond);
}

void WakeAllConditionVariable(PCONDITION_VARIABLE condition) {
    pthread_cond_broadcast(&condition->cond);
}

LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(LONG volatile* value, LONG addend) {
    return __atomic_fetch_add(value, addend, __ATOMIC_SEQ_CST);
}
