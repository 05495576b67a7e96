#include "dirops/safe_names.h"

#include "platform/device_names.h"
#include "platform/name_encoding.h"
#include "platform/path_scan.h"
#include "platform/stream_rules.h"

bool isSafeFileName(const uint8_t* name, int32_t length) {
    if (length <= 0) return false;
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return false;
    // Read in the code page the name was written in, whole characters at a time, so that the
    // second byte of a double-byte character is never taken for a backslash.
    if (!platform::isWellFormedDumpName(name, length)) return false;
    if (platform::containsSeparator(name, length, platform::leadBytesOfDumpName(name, length))) {
        return false;
    }
    // CON, NUL, COM1 and names ending in a dot or a space name a device or another file.
    return !platform::isReservedDeviceName(name, length);
}

namespace {

// A unit that may not stand inside a stream's own name: a NUL would end it early, and where the
// name becomes part of a path, a separator would make it name another file.
bool isForbiddenInStreamName(char16_t unit) {
    if (unit == 0) return true;
    if (platform::STREAM_NAMES_MAY_HOLD_SEPARATORS) return false;
    if (unit == '/' || unit == '\\') return true;
    return unit < 0x80 && platform::isPathSeparator(static_cast<char>(unit));
}

char16_t foldAscii(char16_t unit) {
    return (unit >= 'A' && unit <= 'Z') ? unit + ('a' - 'A') : unit;
}

}  // namespace

bool isSafeStreamName(const char16_t* name, int32_t units) {
    static const char DATA_SUFFIX[] = ":$data";
    const int32_t suffixUnits = sizeof(DATA_SUFFIX) - 1;
    // ':' NAME ":$DATA" with at least one unit of NAME.
    if (units < suffixUnits + 2 || name[0] != ':') return false;
    const char16_t* suffix = name + units - suffixUnits;
    for (int32_t i = 0; i < suffixUnits; ++i) {
        if (foldAscii(suffix[i]) != static_cast<char16_t>(DATA_SUFFIX[i])) return false;
    }
    for (const char16_t* unit = name + 1; unit < suffix; ++unit) {
        if (isForbiddenInStreamName(*unit)) return false;
    }
    return true;
}

bool equalsFoldingAscii(const char* name, const char* lowerCaseName) {
    for (;; ++name, ++lowerCaseName) {
        char c = *name;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != *lowerCaseName) return false;
        if (c == '\0') return true;
    }
}
