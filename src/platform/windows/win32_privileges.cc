// The backup and restore privileges of the process's token.
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

const WCHAR* wideText(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }

// One privilege at a time: AdjustTokenPrivileges tells only whether all of those given were
// held, and each one that is held is to be enabled.
bool enablePrivilege(HANDLE token, const char16_t* name) {
    TOKEN_PRIVILEGES state;
    state.PrivilegeCount = 1;
    state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, wideText(name), &state.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(token, FALSE, &state, sizeof state, nullptr, nullptr)) return false;
    // The call succeeds for a privilege the token does not hold, and says so here.
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace

int enableBackupPrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return 0;
    }
    int enabled = 0;
    for (const char16_t* name : {u"SeBackupPrivilege", u"SeRestorePrivilege"}) {
        if (enablePrivilege(token, name)) ++enabled;
    }
    CloseHandle(token);
    return enabled;
}

}  // namespace platform
