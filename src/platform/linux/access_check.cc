#include "platform/linux/access_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/process_facts.h"

namespace platform {
namespace linuxfs {
namespace {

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
bool modeGrants(const Examined& examined, uid_t user, int how) {
    mode_t bit = how == W_OK ? S_IWOTH : S_IROTH;
    if (examined.owner == user) return (examined.mode & (bit << 6)) != 0;
    if (isInGroup(examined.group)) return (examined.mode & (bit << 3)) != 0;
    return (examined.mode & bit) != 0;
}

}  // namespace

bool mayAccess(const char* path, const Examined& examined, int how) {
    uid_t user = effectiveUser();
    if (user == 0 || modeGrants(examined, user, how)) return true;
    return faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0;
}

}  // namespace linuxfs
}  // namespace platform
