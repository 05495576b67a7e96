// What the file calls share inside the layer: the plain open behind CreateFileA and CreateFileW.
#pragma once

#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace posix {

// CreateFileA without its fault hook: opens or creates `path` as CreateFileA's contract says.
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openFile(const char* path, DWORD access, DWORD disposition, DWORD flags);

// The handle for an open descriptor of `path`, with what later calls need to know of it.
Handle* newFileHandle(int fd, const char* path, bool pathOnly, bool canRead, bool canWrite,
                      bool followedLink, mode_t type);

}  // namespace posix
