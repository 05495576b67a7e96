#include "platform/linux/process_facts.h"

#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace linuxfs {
namespace {

constexpr int64_t UNKNOWN = -1;
constexpr mode_t DEFAULT_UMASK = 022;

std::atomic<int64_t> knownEffectiveUser{UNKNOWN};
std::atomic<int64_t> knownUmask{UNKNOWN};

void forgetAtFork() {
    knownEffectiveUser.store(UNKNOWN, std::memory_order_relaxed);
    knownUmask.store(UNKNOWN, std::memory_order_relaxed);
}

const int FORGOTTEN_AT_FORK = pthread_atfork(nullptr, nullptr, forgetAtFork);

// Read without changing it: umask() would change it for a moment, under the feet of other
// threads creating files.
mode_t umaskOfProcStatus() {
    FILE* status = fopen("/proc/self/status", "re");
    if (status == nullptr) return DEFAULT_UMASK;
    char line[256];
    unsigned value = DEFAULT_UMASK;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "Umask: %o", &value) == 1) break;
    }
    fclose(status);
    return static_cast<mode_t>(value & 0777);
}

}  // namespace

uid_t effectiveUser() {
    int64_t known = knownEffectiveUser.load(std::memory_order_relaxed);
    if (known == UNKNOWN) {
        known = static_cast<int64_t>(geteuid());
        knownEffectiveUser.store(known, std::memory_order_relaxed);
    }
    return static_cast<uid_t>(known);
}

mode_t processUmask() {
    int64_t known = knownUmask.load(std::memory_order_relaxed);
    if (known == UNKNOWN) {
        known = static_cast<int64_t>(umaskOfProcStatus());
        knownUmask.store(known, std::memory_order_relaxed);
    }
    return static_cast<mode_t>(known);
}

}  // namespace linuxfs
}  // namespace platform
