// The fake's process calls: the last error, the standard handles, the console's control
// routines and what the system says of itself. Also the dump-access hooks, which on Windows
// leave a file's permissions as the system made them.
#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

thread_local DWORD lastError = 0;

}  // namespace

DWORD GetLastError(void) { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

// A process without standard handles gets null, not a failure.
HANDLE GetStdHandle(DWORD which) {
    if (DWORD error = enterCall("GetStdHandle")) return failWith(error, INVALID_HANDLE_VALUE);
    World& w = world();
    if (which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    if (!w.standardHandles) return nullptr;
    return which == STD_OUTPUT_HANDLE ? &w.outputHandle : &w.errorHandle;
}

// Routines run last added first; removing one that was never added fails.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (DWORD error = enterCall("SetConsoleCtrlHandler")) return failWith(error, FALSE);
    if (routine == nullptr) return TRUE;
    auto& routines = world().controlRoutines;
    if (add) {
        routines.push_back(routine);
        return TRUE;
    }
    for (auto kept = routines.rbegin(); kept != routines.rend(); ++kept) {
        if (*kept != routine) continue;
        routines.erase(std::next(kept).base());
        return TRUE;
    }
    return failWith(ERROR_INVALID_PARAMETER, FALSE);
}

DWORD GetVersion(void) {
    enterCall("GetVersion");
    return world().version;
}

LANGID GetSystemDefaultLangID(void) {
    enterCall("GetSystemDefaultLangID");
    return world().language;
}
