// The hook is one atomic pointer, so the signal handler reads it without a lock or an
// allocation. The handler calls it, then puts the signal's default action back and raises the
// signal again.
#include "platform/linux/process.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace platform {
namespace linuxfs {
namespace {

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr uint16_t LANGUAGE_JAPANESE = 0x0411;
constexpr uint16_t LANGUAGE_ENGLISH_US = 0x0409;

std::atomic<void (*)()> hook{nullptr};
std::atomic<bool> handlersInstalled{false};

void onSignal(int signalNumber) {
    int savedErrno = errno;
    void (*handler)() = hook.load();
    if (handler != nullptr) handler();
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
    // One interrupt at a time: a second signal waits until the hook has run.
    for (int s : HANDLED_SIGNALS) sigaddset(&action.sa_mask, s);
    for (int s : HANDLED_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

const char* messageLocale() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

}  // namespace

void setInterruptHook(void (*handler)()) {
    hook.store(handler);
    if (handler != nullptr) installHandlers();
}

uint16_t languageOfEnvironment() {
    return strncmp(messageLocale(), "ja", 2) == 0 ? LANGUAGE_JAPANESE : LANGUAGE_ENGLISH_US;
}

}  // namespace linuxfs
}  // namespace platform
