// The fake's process calls: the last error, the standard handles, the console's control
// routines and what the system says of itself. Also the dump-access hooks, which on Windows
// leave a file's permissions as the system made them.
#include <memory>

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

// ---- The access token ----------------------------------------------------------------------

namespace {

constexpr DWORD ERROR_NO_SUCH_PRIVILEGE_CODE = 1313;
// The local identifiers Windows gives these privileges.
struct KnownPrivilege {
    const char16_t* name;
    DWORD luid;
};
constexpr KnownPrivilege KNOWN_PRIVILEGES[] = {
    {u"SeSecurityPrivilege", 8},
    {u"SeBackupPrivilege", 17},
    {u"SeRestorePrivilege", 18},
};

const char16_t* privilegeNamed(DWORD luid) {
    for (const KnownPrivilege& known : KNOWN_PRIVILEGES) {
        if (known.luid == luid) return known.name;
    }
    return nullptr;
}

bool holds(const std::vector<std::u16string>& privileges, const std::u16string& name) {
    for (const std::u16string& privilege : privileges) {
        if (privilege == name) return true;
    }
    return false;
}

}  // namespace

// The pseudo-handle of the process, as Windows gives it.
HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    if (DWORD error = enterCall("OpenProcessToken")) return failWith(error, FALSE);
    if (process != GetCurrentProcess()) return failWith(ERROR_INVALID_HANDLE, FALSE);
    auto handle = std::make_unique<TokenHandle>();
    handle->access = access;
    *token = addHandle(std::move(handle));
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, LUID* luid) {
    if (DWORD error = enterCall("LookupPrivilegeValueW")) return failWith(error, FALSE);
    if (system != nullptr) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    for (const KnownPrivilege& known : KNOWN_PRIVILEGES) {
        if (std::u16string(name) != known.name) continue;
        luid->LowPart = known.luid;
        luid->HighPart = 0;
        return TRUE;
    }
    return failWith(ERROR_NO_SUCH_PRIVILEGE_CODE, FALSE);
}

// Succeeds whenever the token may be adjusted; a privilege it does not hold is left out, and
// the last error says so.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD size,
                           TOKEN_PRIVILEGES* previous, PDWORD previousSize) {
    if (DWORD error = enterCall("AdjustTokenPrivileges")) return failWith(error, FALSE);
    auto found = world().handles.find(static_cast<FakeHandle*>(token));
    auto* handle =
        found == world().handles.end() ? nullptr : dynamic_cast<TokenHandle*>(found->second.get());
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!(handle->access & TOKEN_ADJUST_PRIVILEGES)) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (disableAll || state == nullptr || previous != nullptr || previousSize != nullptr ||
        size < sizeof(TOKEN_PRIVILEGES) || state->PrivilegeCount != 1) {
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    }
    World& w = world();
    const LUID_AND_ATTRIBUTES& asked = state->Privileges[0];
    const char16_t* name = privilegeNamed(asked.Luid.LowPart);
    if (name == nullptr || !holds(w.heldPrivileges, name)) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    if ((asked.Attributes & SE_PRIVILEGE_ENABLED) && !holds(w.enabledPrivileges, name)) {
        w.enabledPrivileges.push_back(name);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
