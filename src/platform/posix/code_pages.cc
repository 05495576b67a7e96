// The code page calls. This layer has one code page, UTF-8, for the process and the console
// alike: a Linux terminal reads UTF-8, and file names are bytes taken as they are.
#include <string.h>

#include "platform/posix/errors.h"
#include "platform/win32.h"

namespace {

constexpr char ANSI_CODE_PAGE_TEXT[] = "65001";

}  // namespace

UINT GetACP(void) { return CP_UTF8; }

UINT GetConsoleOutputCP(void) { return CP_UTF8; }

BOOL SetConsoleOutputCP(UINT) { return TRUE; }

BOOL IsDBCSLeadByteEx(UINT, BYTE) { return FALSE; }

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int capacity) {
    if (locale != LOCALE_SYSTEM_DEFAULT || type != LOCALE_IDEFAULTANSICODEPAGE || capacity < 0 ||
        (capacity > 0 && data == nullptr)) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(sizeof ANSI_CODE_PAGE_TEXT);
    if (capacity == 0) return needed;
    if (capacity < needed) {
        posix::failWith(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(data, ANSI_CODE_PAGE_TEXT, sizeof ANSI_CODE_PAGE_TEXT);
    return needed;
}
