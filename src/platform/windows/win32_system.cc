// The process's standard handles, the interrupt hook and what the system says of itself.
#include <atomic>

#include "platform/windows/console_target.h"
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

// Bit 31 of GetVersion: the 95-based family.
constexpr DWORD VERSION_95_FAMILY_BIT = 0x80000000u;

// Read by the thread the system starts for a console event while the program's own thread may
// set it: one atomic pointer.
std::atomic<void (*)()> interruptHandler{nullptr};

// Returns FALSE so that the system's own handling ends the process afterwards.
BOOL WINAPI onControlEvent(DWORD) {
    void (*handler)() = interruptHandler.load();
    if (handler != nullptr) handler();
    return FALSE;
}

// A standard handle and the target made for it; the target is made again when the handle, or
// whether it is a console, has changed since.
struct StandardTarget {
    HANDLE handle = nullptr;
    bool console = false;
    std::unique_ptr<WritableFile> file;
};

WritableFile* standardHandle(DWORD which, StandardTarget& kept) {
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    bool console = isConsole(handle);
    if (!kept.file || kept.handle != handle || kept.console != console) {
        kept.handle = handle;
        kept.console = console;
        if (console) {
            kept.file.reset(new ConsoleTarget(handle));
        } else {
            kept.file.reset(new HandleFile(handle, false));
        }
    }
    return kept.file.get();
}

StandardTarget standardOutputFile;
StandardTarget standardErrorFile;

}  // namespace

// The handles belong to the process: they stay open. A console gets the text as UTF-16, a file,
// a pipe or NUL the bytes as they are.
WritableFile* Win32FileSystem::standardOutput() {
    return standardHandle(STD_OUTPUT_HANDLE, standardOutputFile);
}

WritableFile* Win32FileSystem::standardError() {
    return standardHandle(STD_ERROR_HANDLE, standardErrorFile);
}

void Win32FileSystem::setInterruptHandler(void (*handler)()) {
    if (handler != nullptr) {
        interruptHandler.store(handler);
        SetConsoleCtrlHandler(onControlEvent, TRUE);
    } else {
        SetConsoleCtrlHandler(onControlEvent, FALSE);
        interruptHandler.store(nullptr);
    }
}

uint16_t Win32FileSystem::systemLanguage() { return GetSystemDefaultLangID(); }

bool Win32FileSystem::isNtFamily() { return (GetVersion() & VERSION_95_FAMILY_BIT) == 0; }

}  // namespace platform
