#include "dump/path_parts.h"

#include <string.h>

#include "platform/path_scan.h"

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

void directoryPartOf(const char* path, std::string* out) {
    int32_t length = static_cast<int32_t>(strlen(path));
    int32_t last = platform::lastSeparatorIndex(path, length);
    if (last < 0) {
        out->assign(".");  // the current directory
    } else if (platform::isDriveColon(path[last]) || last == 0 ||
               platform::endsInSeparator(path, last)) {
        // "D:name" gives "D:", "/name" gives "/", "D:/name" gives "D:/": a root stays a root.
        out->assign(path, static_cast<size_t>(last) + 1);
    } else {
        out->assign(path, static_cast<size_t>(last));
    }
}
