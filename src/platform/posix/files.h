// What the file calls share inside the layer: the plain open behind CreateFileA and CreateFileW.
#pragma once

#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace posix {

// CreateFileA without its fault hook: opens or creates `path` as CreateFileA's contract says.
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openFile(const char* path, DWORD access, DWORD disposition, DWORD flags);

// The descriptor through which data of the file handle `h` is read: its own, or for an entry
// open the one opened now, of the very entry examined at the open. False with the last error set
// (ERROR_SHARING_VIOLATION when another entry has taken the name since).
bool descriptorForReading(Handle* h);

// The facts of the entry open as `h`: those an entry open kept, while still current, else read
// anew (through the descriptor when there is one). False with the last error set.
bool factsOfHandle(Handle* h, EntryFacts* facts);

// The handle for an open descriptor of `path`, with what later calls need to know of it.
Handle* newFileHandle(int fd, const char* path, bool pathOnly, bool canRead, bool canWrite,
                      bool followedLink, mode_t type);

}  // namespace posix
