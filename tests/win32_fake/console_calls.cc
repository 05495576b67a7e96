// The fake's console calls: GetConsoleMode tells a console from every other handle, and
// WriteConsoleW records the units it is given, call by call.
#include "win32_fake/console_fake.h"
#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

constexpr DWORD CONSOLE_OUTPUT_MODE = 0x3;  // processed output, wrap at the end of a line

struct Console {
    bool present = false;
    std::vector<std::u16string> writes;
};

struct Consoles {
    Console output;
    Console error;
    DWORD unitsPerWrite = 0;
};

Consoles& consoles() {
    static Consoles all;
    return all;
}

// The console behind `handle`, or null when it is none.
Console* consoleOf(HANDLE handle) {
    World& w = world();
    Consoles& all = consoles();
    if (handle == &w.outputHandle && all.output.present) return &all.output;
    if (handle == &w.errorHandle && all.error.present) return &all.error;
    return nullptr;
}

Console& consoleFor(DWORD which) {
    return which == STD_OUTPUT_HANDLE ? consoles().output : consoles().error;
}

}  // namespace

namespace win32fake {

void resetConsoles() { consoles() = Consoles{}; }

void makeConsole(DWORD which) { consoleFor(which).present = true; }

std::vector<std::u16string> consoleWrites(DWORD which) { return consoleFor(which).writes; }

void limitUnitsPerConsoleWrite(DWORD units) { consoles().unitsPerWrite = units; }

}  // namespace win32fake

BOOL GetConsoleMode(HANDLE handle, LPDWORD mode) {
    if (DWORD error = enterCall("GetConsoleMode")) return failWith(error, FALSE);
    if (consoleOf(handle) == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    *mode = CONSOLE_OUTPUT_MODE;
    return TRUE;
}

BOOL WriteConsoleW(HANDLE handle, const void* units, DWORD count, LPDWORD written, LPVOID) {
    *written = 0;
    if (DWORD error = enterCall("WriteConsoleW")) return failWith(error, FALSE);
    Console* console = consoleOf(handle);
    if (console == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    DWORD limit = consoles().unitsPerWrite;
    DWORD taken = limit != 0 && limit < count ? limit : count;
    console->writes.emplace_back(static_cast<const char16_t*>(units), taken);
    *written = taken;
    return TRUE;
}
