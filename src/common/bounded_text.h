// Byte strings in fixed buffers: the few helpers that every layer of the core needs.
#pragma once

#include <stdint.h>

// The length of a NUL-terminated string, looking at no more than `limit` bytes: `limit` when
// no NUL comes before it.
inline int32_t boundedLength(const char* text, int32_t limit) {
    int32_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

// Copies the first `length` bytes of `from` to `to` and ends them with a NUL; `to` has room for
// length + 1 bytes.
inline void copyWithNul(char* to, const char* from, int32_t length) {
    for (int32_t i = 0; i < length; ++i) to[i] = from[i];
    to[length] = '\0';
}
