#include "dump/path_parts.h"

#include "common/bounded_text.h"
#include "platform/path_scan.h"
#include "platform/system_names.h"

int32_t baseNameOffset(const char* path) {
    int32_t lastSeparator = -1;
    int32_t length = 0;
    // Whole characters: the second byte of a double-byte character may be a backslash.
    for (; path[length] != '\0'; length += platform::characterBytes(path + length)) {
        if (platform::isPathSeparator(path[length])) lastSeparator = length;
    }
    // A path that ends in a separator, or has none, is its own base name.
    if (lastSeparator < 0 || lastSeparator == length - 1) return 0;
    return lastSeparator + 1;
}

bool directoryPartOf(const char* path, char* out) {
    int32_t length = boundedLength(path, MAX_PATH);
    if (length >= MAX_PATH) return false;
    copyWithNul(out, path, length);

    int32_t last = platform::lastSeparatorIndex(path, length);
    if (last < 0) {
        out[0] = '.';  // the current directory
        out[1] = '\0';
    } else if (platform::isDriveColon(path[last]) || last == 0 ||
               platform::endsInSeparator(path, last)) {
        // "D:name" gives "D:", "/name" gives "/", "D:/name" gives "D:/": a root stays a root.
        out[last + 1] = '\0';
    } else {
        out[last] = '\0';
    }
    return true;
}
