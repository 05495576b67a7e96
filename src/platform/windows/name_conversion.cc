// The name conversions through the system's code-page calls. The program's paths are UTF-8 on
// every Windows: every conversion of a path or a name is between UTF-8 and UTF-16 and refuses
// what does not convert, so no name is ever read as another.
#include "platform/name_conversion.h"

#include "platform/code_pages.h"
#include "platform/name_encoding.h"
#include "platform/win32.h"

namespace platform {

namespace {

WCHAR* asWide(char16_t* units) { return reinterpret_cast<WCHAR*>(units); }
const WCHAR* asWide(const char16_t* units) { return reinterpret_cast<const WCHAR*>(units); }

}  // namespace

int32_t widenPathText(const char* text, int32_t length, char16_t* out, int32_t room) {
    if (room <= 0) return 0;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, asWide(out), room);
}

// A legacy dump's name reaches here only when it is well formed in its code page, which
// MB_ERR_INVALID_CHARS then confirms.
int32_t widenDumpName(const uint8_t* name, int32_t length, char16_t* out, int32_t room) {
    if (room <= 0) return 0;
    UINT codePage = codePageOfDumpName(name, length);
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(name),
                               length, asWide(out), room);
}

// The text shows a stream's name and is matched against the name patterns; nothing is opened
// through it, so a lone surrogate becomes U+FFFD here, as a console would show it.
int32_t narrowUnits(const char16_t* units, int32_t count, char* out, int32_t room) {
    if (room <= 0) return 0;
    return WideCharToMultiByte(CP_UTF8, 0, asWide(units), count, out, room, nullptr, nullptr);
}

// A UTF-8 name is taken as it is; one that a legacy build wrote in the system's code page goes
// through UTF-16 into UTF-8 before anything opens it.
int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room) {
    UINT codePage = codePageOfDumpName(name, length);
    if (codePage == CP_ACP || codePage == CP_UTF8) {
        if (length > room) return 0;
        for (int32_t i = 0; i < length; ++i) out[i] = static_cast<char>(name[i]);
        return length;
    }
    constexpr int32_t UNITS = 1024;
    WCHAR wide[UNITS];
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(name),
                                    length, wide, UNITS);
    if (units == 0) return 0;
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out, room, nullptr,
                               nullptr);
}

}  // namespace platform
