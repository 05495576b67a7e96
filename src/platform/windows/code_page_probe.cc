// Prints the code pages a program with qelvor.exe's manifest runs under: the active code page
// (GetACP), the console's output code page and the system's ANSI code page. The Windows tests
// run it to show which code page the executable's manifest gave.
#include <stdio.h>

#include "platform/code_pages.h"
#include "platform/console_code_page.h"

int main() {
    printf("GetACP %u\n", platform::activeCodePage());
    printf("GetConsoleOutputCP %u\n", GetConsoleOutputCP());
    printf("system ANSI code page %u\n", platform::legacyCodePage());
    // What a run does to the console: its code page for the run, the console's own after it.
    platform::showActiveCodePageOnConsole();
    printf("GetConsoleOutputCP during a run %u\n", GetConsoleOutputCP());
    platform::restoreConsoleCodePage();
    printf("GetConsoleOutputCP after a run %u\n", GetConsoleOutputCP());
    return 0;
}
