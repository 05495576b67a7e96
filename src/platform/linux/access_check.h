// Whether this process may read or write an entry whose facts it already holds, as an open must
// tell at once (a Windows open that may not read or write fails there, not at a later call).
#pragma once

#include "platform/linux/entry_facts.h"

namespace platform {
namespace linuxfs {

// True when the process may access `path` as `how` says (R_OK or W_OK), `examined` being its
// facts. The mode bits decide a grant without a system call; a refusal by them is asked of the
// kernel (faccessat), so that an ACL entry or a capability that grants more is never overruled.
bool mayAccess(const char* path, const Examined& examined, int how);

}  // namespace linuxfs
}  // namespace platform
