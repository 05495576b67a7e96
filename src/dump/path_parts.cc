#include "dump/path_parts.h"

#include "platform/path_rules.h"

int32_t boundedLength(const char* text, int32_t limit) {
    int32_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

int32_t baseNameOffset(const char* path) {
    int32_t lastSeparator = -1;
    int32_t length = 0;
    for (; path[length] != '\0'; ++length) {
        if (platform::isPathSeparator(path[length])) lastSeparator = length;
    }
    // A path that ends in a separator, or has none, is its own base name.
    if (lastSeparator < 0 || lastSeparator == length - 1) return 0;
    return lastSeparator + 1;
}
