// Facts of the process that the program itself never changes: its effective user and its umask.
// Each is asked of the kernel once, as the opens of a restore or a backup would otherwise ask once
// or twice per file; a forked child (the tests' children drop to an ordinary user before they
// work) asks again.
#pragma once

#include <sys/types.h>

namespace platform {
namespace linuxfs {

uid_t effectiveUser();
mode_t processUmask();

}  // namespace linuxfs
}  // namespace platform
