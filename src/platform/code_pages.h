// The code pages around the program's byte strings: the process's active one, the legacy one
// in which a dump's file line that is not UTF-8 was written (a dump made by a build that wrote
// the system's code page), and the program's paths, which are UTF-8 on every system.
#pragma once

#include <stdint.h>

#include "platform/lead_bytes.h"
#include "platform/system_names.h"

namespace platform {

// The process's ANSI code page: 65001 under the executable's manifest where the system honours
// it, the system's legacy code page elsewhere; always UTF-8 on POSIX. No path goes through it.
inline UINT activeCodePage() {
#ifdef _WIN32
    return GetACP();
#else
    return UTF8_CODE_PAGE;
#endif
}

// The system's own ANSI code page, whatever the manifest chose for this process: GetACP() says
// 65001 under the manifest, so the system locale's default is asked then. UTF-8 on POSIX.
inline UINT legacyCodePageOfSystem() {
#ifdef _WIN32
    UINT active = GetACP();
    if (active != UTF8_CODE_PAGE) return active;
    char digits[8] = {};
    if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits,
                       static_cast<int>(sizeof digits)) == 0) {
        return UTF8_CODE_PAGE;
    }
    UINT value = 0;
    for (const char* c = digits; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
    // A locale without an ANSI code page of its own (Unicode-only locales) reports 0.
    return value == 0 ? UTF8_CODE_PAGE : value;
#else
    return UTF8_CODE_PAGE;
#endif
}

// Both are asked once: neither changes while the process runs.
inline UINT legacyCodePage() {
    static const UINT codePage = legacyCodePageOfSystem();
    return codePage;
}

// The program's paths are UTF-8, which has no lead bytes: a byte 0x5C is always a separator.
inline const LeadByteSet& pathLeadBytes() {
    static const LeadByteSet none;
    return none;
}

inline const LeadByteSet& legacyLeadBytes() {
    static const LeadByteSet set = leadBytesOf(legacyCodePage());
    return set;
}

}  // namespace platform
