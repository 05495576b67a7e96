#include "platform/posix/access_check.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace posix {
namespace {

// The effective user id, asked of the kernel once: the program never changes it, and the
// opens of a restore and a backup would otherwise ask once or twice per file. A forked child
// (the tests' children drop to an ordinary user before they work) asks again.
std::atomic<int64_t> knownEffectiveUser{-1};

void forgetEffectiveUser() { knownEffectiveUser.store(-1, std::memory_order_relaxed); }

const int FORGOTTEN_AT_FORK = pthread_atfork(nullptr, nullptr, forgetEffectiveUser);

uid_t effectiveUser() {
    int64_t known = knownEffectiveUser.load(std::memory_order_relaxed);
    if (known < 0) {
        known = static_cast<int64_t>(geteuid());
        knownEffectiveUser.store(known, std::memory_order_relaxed);
    }
    return static_cast<uid_t>(known);
}

bool isInGroup(gid_t group) {
    if (group == getegid()) return true;
    int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group) return true;
    }
    return false;
}

// The class of the mode that applies to this process: the owner's, the group's or the others'
// bits, exactly one of them, as the kernel chooses.
bool modeGrants(const struct stat& st, int how) {
    mode_t bit = how == W_OK ? S_IWOTH : S_IROTH;
    if (st.st_uid == effectiveUser()) return (st.st_mode & (bit << 6)) != 0;
    if (isInGroup(st.st_gid)) return (st.st_mode & (bit << 3)) != 0;
    return (st.st_mode & bit) != 0;
}

}  // namespace

bool mayAccess(const char* path, const struct stat& st, int how) {
    (void)FORGOTTEN_AT_FORK;
    if (effectiveUser() == 0 || modeGrants(st, how)) return true;
    return faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0;
}

}  // namespace posix
