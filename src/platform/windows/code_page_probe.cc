// Prints the code pages a program with qelvor.exe's manifest runs under: the active code page
// (GetACP), the console's output code page and the system's ANSI code page. The Windows tests
// run it to show which code page the executable's manifest gave.
#include <stdio.h>

#include "platform/code_pages.h"

int main() {
    printf("GetACP %u\n", platform::activeCodePage());
    printf("GetConsoleOutputCP %u\n", GetConsoleOutputCP());
    printf("system ANSI code page %u\n", platform::legacyCodePage());
    return 0;
}
