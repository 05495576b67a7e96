// Names that Windows never takes for a file of a directory: the reserved device names, which
// open a device wherever they stand (NUL, COM1, also "con.txt" and "aux .log"), and names ending
// in a dot or a space, which the system strips and so turns into another name.
#pragma once

#include <stdint.h>

#include "platform/code_pages.h"
#include "platform/name_encoding.h"
#include "platform/path_rules.h"

namespace platform {

namespace device_names_detail {

inline uint8_t upperAscii(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

inline bool equalsIgnoringCase(const uint8_t* text, int32_t length, const char* upperName) {
    int32_t i = 0;
    for (; i < length && upperName[i] != '\0'; ++i) {
        if (upperAscii(text[i]) != static_cast<uint8_t>(upperName[i])) return false;
    }
    return i == length && upperName[i] == '\0';
}

// Whether `byte` is ¹, ² or ³ in the single-byte `codePage`: 0xB9, 0xB2, 0xB3 in the Western,
// Turkish, Hebrew, Arabic, Baltic and Vietnamese pages; the Greek one has ² and ³ only.
inline bool isLegacySuperscriptDigit(uint8_t byte, UINT codePage) {
    switch (codePage) {
        case 1252: case 1254: case 1255: case 1256: case 1257: case 1258:
            return byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
        case 1253:
            return byte == 0xB2 || byte == 0xB3;
        default:
            return false;
    }
}

// The digit of COM1 or LPT9: '0' to '9', or ¹ ² ³ as the name's bytes carry them (two bytes in
// a UTF-8 name, one in a name read in the legacy code page).
inline bool isPortDigit(const uint8_t* digit, int32_t length, bool utf8, UINT legacyCodePage) {
    if (length == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    if (utf8) return length == 2 && digit[0] == 0xC2 && (digit[1] == 0xB9 || digit[1] == 0xB2 ||
                                                         digit[1] == 0xB3);
    return length == 1 && isLegacySuperscriptDigit(digit[0], legacyCodePage);
}

}  // namespace device_names_detail

// The rule itself, whatever the platform: `name` (`length` bytes, not NUL-terminated) ends in a
// dot or a space, or the part before its first dot, without trailing spaces, is CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, or COM or LPT and a digit, in any letter case. `legacyCodePage` is the
// code page a name that is not UTF-8 is read in.
inline bool isReservedDeviceNameIn(const uint8_t* name, int32_t length, UINT legacyCodePage) {
    using namespace device_names_detail;
    if (length <= 0) return false;
    if (name[length - 1] == '.' || name[length - 1] == ' ') return true;
    int32_t stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    static const char* const WHOLE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* reserved : WHOLE_NAMES) {
        if (equalsIgnoringCase(name, stem, reserved)) return true;
    }
    if (stem < 4) return false;
    if (!equalsIgnoringCase(name, 3, "COM") && !equalsIgnoringCase(name, 3, "LPT")) return false;
    return isPortDigit(name + 3, stem - 3, isValidUtf8(name, length), legacyCodePage);
}

// What a restore asks: true only where the platform reserves such names (Windows).
inline bool isReservedDeviceName(const uint8_t* name, int32_t length) {
    return RESERVED_DEVICE_NAMES && isReservedDeviceNameIn(name, length, legacyCodePage());
}

}  // namespace platform
