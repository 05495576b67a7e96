// The code page in which a restore reads a file name from a dump. Dumps are UTF-8, byte for
// byte what either build writes under the UTF-8 code page; a name that is not valid UTF-8 was
// written where the system ignored the manifest, so it is read in the system's legacy code page.
#pragma once

#include <stdint.h>

#include "platform/code_pages.h"
#include "platform/lead_bytes.h"
#include "platform/path_scan.h"
#include "platform/system_names.h"
#include "platform/utf8.h"

namespace platform {

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF (what MultiByteToWideChar with MB_ERR_INVALID_CHARS takes).
inline bool isValidUtf8(const uint8_t* text, int32_t length) {
    char32_t codePoint = 0;
    for (int32_t i = 0; i < length;) {
        int32_t size = utf8CharacterAt(text + i, length - i, &codePoint);
        if (size == 0) return false;
        i += size;
    }
    return true;
}

// The code page to hand MultiByteToWideChar for a dump's file name. POSIX takes bytes as they
// are (its conversion knows the ANSI code page alone, which is UTF-8 there).
inline UINT codePageOfDumpName(const uint8_t* name, int32_t length) {
#ifdef _WIN32
    return isValidUtf8(name, length) ? CP_UTF8 : legacyCodePage();
#else
    (void)name;
    (void)length;
    return CP_ACP;
#endif
}

// Whether every byte of `text` belongs to a valid character of `codePage`, as the system reads
// it: a lead byte then has a trail byte that the code page defines, so the character-wise
// separator tests read the name exactly as the system does. POSIX takes any bytes.
inline bool isWellFormedIn(const uint8_t* text, int32_t length, UINT codePage) {
    if (codePage == UTF8_CODE_PAGE) return isValidUtf8(text, length);
#ifdef _WIN32
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(text),
                               length, nullptr, 0) > 0;
#else
    (void)text;
    (void)length;
    return true;
#endif
}

// Whether a dump's file name can be read at all: UTF-8, or well formed in the legacy code page.
// Another name would be read with substitutes and could name another file. On POSIX every byte
// string is a name.
inline bool isWellFormedDumpName(const uint8_t* name, int32_t length) {
#ifdef _WIN32
    return isValidUtf8(name, length) || isWellFormedIn(name, length, legacyCodePage());
#else
    (void)name;
    (void)length;
    return true;
#endif
}

// The lead bytes of that code page, for the separator tests on the same name: a UTF-8 name has
// none whatever the active code page is.
inline const LeadByteSet& leadBytesOfDumpName(const uint8_t* name, int32_t length) {
    static const LeadByteSet none;
    return isValidUtf8(name, length) ? none : legacyLeadBytes();
}

}  // namespace platform
