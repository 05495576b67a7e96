// Fault injection for the POSIX layer, in the test build only.
//
// Tests use it for failures that a real file system cannot be made to produce here (the tests run
// as root, so permissions deny nothing). The layer calls the hooks below; the shipped program
// links their no-op definitions (posix/faults_off.cc) and has no way at all to turn faults on,
// while the tests link the injecting ones and the test API (posix/faults.cc).
#pragma once

#include "platform/win32.h"

namespace faults {

#ifndef _WIN32

// ---- Test API (defined in the test build of the layer only) ------------------------------------------------------------------------------
// Clears every armed fault and every call count.
void reset();
// Makes the nth (1-based) call of `function` fail with `error`, counting only calls whose path
// argument contains `pathPart` (any call when it is null). nth 0 fails every matching call.
void failCall(const char* function, int nth, DWORD error, const char* pathPart = nullptr);
// Makes the nth call of WriteFile (counting only handles whose path contains `pathPart`) write at
// most `bytes` bytes and then fail with `error` (ERROR_DISK_FULL by default).
void shortWrite(int nth, DWORD bytes, const char* pathPart = nullptr,
                DWORD error = ERROR_DISK_FULL);
// Makes GetVersion report the 95 family (bit 31 set).
void report95Family(bool on);
// Adds `bits` to the attributes reported for every entry whose base name equals `baseName`.
void addAttributes(const char* baseName, DWORD bits);

// ---- Hooks the layer calls (a no-op in the shipped program) ---------------------------------
// True when this call of `function` on `path` must fail; `*error` is the code to set.
bool shouldFail(const char* function, const char* path, DWORD* error);
// The bytes this WriteFile on `path` may write (count when no fault applies); *error is set.
DWORD writeLimit(const char* path, DWORD count, DWORD* error);
bool versionIs95Family();
DWORD extraAttributes(const char* baseName);

#else  // Windows: the system itself, nothing to inject

inline bool shouldFail(const char*, const char*, DWORD*) { return false; }
inline DWORD writeLimit(const char*, DWORD count, DWORD*) { return count; }
inline bool versionIs95Family() { return false; }
inline DWORD extraAttributes(const char*) { return 0; }

#endif

}  // namespace faults
