// The console shows the bytes the program writes in its output code page, which is the OEM
// one (437, 850, 932) whatever the manifest made the process code page. For the run it is set
// to the process code page, so names and the help show as they are, and put back at the end,
// also from an interrupt handler. Without a console (output to a file or a pipe) nothing
// changes; on POSIX the terminal reads what it is given.
#pragma once

#include <atomic>

#include "platform/code_pages.h"
#include "platform/system_names.h"

namespace platform {

// The console's own output code page while the run has changed it, else 0.
inline std::atomic<UINT>& consoleCodePageToRestore() {
    static std::atomic<UINT> codePage{0};
    return codePage;
}

inline void showActiveCodePageOnConsole() {
#ifdef _WIN32
    UINT console = GetConsoleOutputCP();  // 0: no console attached
    UINT active = activeCodePage();
    if (console == 0 || console == active) return;
    if (SetConsoleOutputCP(active)) consoleCodePageToRestore().store(console);
#endif
}

// Puts the console's code page back once; a second call (the interrupt handler, then the end
// of the run) does nothing.
inline void restoreConsoleCodePage() {
#ifdef _WIN32
    UINT previous = consoleCodePageToRestore().exchange(0);
    if (previous != 0) SetConsoleOutputCP(previous);
#endif
}

}  // namespace platform
