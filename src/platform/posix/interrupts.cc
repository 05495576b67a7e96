// SetConsoleCtrlHandler over SIGINT, SIGTERM and SIGHUP.
//
// The routines are kept in a fixed table of atomic pointers, so the signal handler reads them
// without a lock or an allocation. The handler calls each of them, then puts the signal's
// default action back and raises it again: the process ends as the signal would have ended it,
// and its parent sees that signal as the cause.
#include <errno.h>
#include <signal.h>

#include <atomic>

#include "platform/posix/errors.h"
#include "platform/win32.h"

namespace {

constexpr int MAX_ROUTINES = 8;
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<PHANDLER_ROUTINE> routines[MAX_ROUTINES];
std::atomic<bool> handlersInstalled{false};

DWORD eventOf(int signalNumber) {
    return signalNumber == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
}

void onSignal(int signalNumber) {
    int savedErrno = errno;
    DWORD event = eventOf(signalNumber);
    for (int i = MAX_ROUTINES - 1; i >= 0; --i) {
        PHANDLER_ROUTINE routine = routines[i].load();
        if (routine != nullptr) routine(event);
    }
    errno = savedErrno;
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // it is blocked while its handler runs
    raise(signalNumber);
}

// Installs the handler for each signal, once; one that is ignored (nohup, a background job)
// stays ignored, as the user asked.
void installHandlers() {
    if (handlersInstalled.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One interrupt at a time: a second signal waits until the routines have run.
    for (int s : HANDLED_SIGNALS) sigaddset(&action.sa_mask, s);
    for (int s : HANDLED_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

bool addRoutine(PHANDLER_ROUTINE routine) {
    for (auto& slot : routines) {
        PHANDLER_ROUTINE empty = nullptr;
        if (slot.compare_exchange_strong(empty, routine)) return true;
    }
    return false;
}

bool removeRoutine(PHANDLER_ROUTINE routine) {
    for (int i = MAX_ROUTINES - 1; i >= 0; --i) {
        PHANDLER_ROUTINE expected = routine;
        if (routines[i].compare_exchange_strong(expected, nullptr)) return true;
    }
    return false;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (routine == nullptr) return posix::failWith(ERROR_INVALID_PARAMETER);
    if (!add) return removeRoutine(routine) ? TRUE : posix::failWith(ERROR_INVALID_PARAMETER);
    if (!addRoutine(routine)) return posix::failWith(ERROR_NOT_ENOUGH_MEMORY);
    installHandlers();
    return TRUE;
}
