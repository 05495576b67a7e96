// The process's standard handles, the interrupt hook and what the system says of itself.
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

// Bit 31 of GetVersion: the 95-based family.
constexpr DWORD VERSION_95_FAMILY_BIT = 0x80000000u;

void (*interruptHandler)() = nullptr;

// Returns FALSE so that the system's own handling ends the process afterwards.
BOOL WINAPI onControlEvent(DWORD) {
    if (interruptHandler != nullptr) interruptHandler();
    return FALSE;
}

WritableFile* standardHandle(DWORD which, std::unique_ptr<HandleFile>& kept) {
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    if (!kept || kept->handle() != handle) kept.reset(new HandleFile(handle, false));
    return kept.get();
}

std::unique_ptr<HandleFile> standardOutputFile;
std::unique_ptr<HandleFile> standardErrorFile;

}  // namespace

// The handles belong to the process: they stay open.
WritableFile* Win32FileSystem::standardOutput() {
    return standardHandle(STD_OUTPUT_HANDLE, standardOutputFile);
}

WritableFile* Win32FileSystem::standardError() {
    return standardHandle(STD_ERROR_HANDLE, standardErrorFile);
}

void Win32FileSystem::setInterruptHandler(void (*handler)()) {
    if (handler != nullptr) {
        interruptHandler = handler;
        SetConsoleCtrlHandler(onControlEvent, TRUE);
    } else {
        SetConsoleCtrlHandler(onControlEvent, FALSE);
        interruptHandler = nullptr;
    }
}

uint16_t Win32FileSystem::systemLanguage() { return GetSystemDefaultLangID(); }

bool Win32FileSystem::isNtFamily() { return (GetVersion() & VERSION_95_FAMILY_BIT) == 0; }

}  // namespace platform
