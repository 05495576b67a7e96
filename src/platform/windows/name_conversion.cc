// The name conversions through the system's code-page calls.
#include "platform/name_conversion.h"

#include "platform/code_pages.h"
#include "platform/name_encoding.h"
#include "platform/win32.h"

namespace platform {

namespace {

WCHAR* asWide(char16_t* units) { return reinterpret_cast<WCHAR*>(units); }
const WCHAR* asWide(const char16_t* units) { return reinterpret_cast<const WCHAR*>(units); }

#ifdef _WIN32
constexpr DWORD NO_BEST_FIT = WC_NO_BEST_FIT_CHARS;
#else
constexpr DWORD NO_BEST_FIT = 0;
#endif

}  // namespace

int32_t widenPathText(const char* text, int32_t length, char16_t* out, int32_t room) {
    if (room <= 0) return 0;
    return MultiByteToWideChar(CP_ACP, 0, text, length, asWide(out), room);
}

int32_t widenDumpName(const uint8_t* name, int32_t length, char16_t* out, int32_t room) {
    if (room <= 0) return 0;
    UINT codePage = codePageOfDumpName(name, length);
    return MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(name), length, asWide(out),
                               room);
}

int32_t narrowUnits(const char16_t* units, int32_t count, char* out, int32_t room) {
    if (room <= 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, asWide(units), count, out, room, nullptr, nullptr);
}

// A name in the program's code page is taken as it is; one in another code page goes through
// UTF-16, and one that the program's code page cannot hold exactly is not taken at all.
int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room) {
    UINT codePage = codePageOfDumpName(name, length);
    if (codePage == CP_ACP || codePage == activeCodePage()) {
        if (length > room) return 0;
        for (int32_t i = 0; i < length; ++i) out[i] = static_cast<char>(name[i]);
        return length;
    }
    constexpr int32_t UNITS = 1024;
    WCHAR wide[UNITS];
    int units =
        MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(name), length, wide, UNITS);
    if (units == 0) return 0;
    // UTF-8 holds every character; another code page is asked not to take a look-alike.
    if (activeCodePage() == UTF8_CODE_PAGE) {
        return WideCharToMultiByte(CP_ACP, 0, wide, units, out, room, nullptr, nullptr);
    }
    BOOL lossy = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, NO_BEST_FIT, wide, units, out, room, nullptr, &lossy);
    return lossy ? 0 : bytes;
}

}  // namespace platform
