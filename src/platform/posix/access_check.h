// Whether this process may read or write an entry whose facts it already holds, as the opens of
// CreateFileA and CreateFileW must tell at once (a Windows open that may not read or write fails
// there, not at a later call).
#pragma once

#include <sys/stat.h>

namespace posix {

// True when the process may access `path` as `how` says (R_OK or W_OK), `st` being its facts.
// The mode bits decide a grant without a system call; a refusal by them is asked of the kernel
// (faccessat), so that an ACL entry or a capability that grants more is never overruled.
bool mayAccess(const char* path, const struct stat& st, int how);

}  // namespace posix
