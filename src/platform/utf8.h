// Reading UTF-8 one character at a time, as names and patterns need it on both systems.
#pragma once

#include <stdint.h>

namespace platform {

// The length of the well-formed UTF-8 character at `text` (`left` bytes available), with its
// code point in `*codePoint`; 0 when the bytes there are no such character (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a cut sequence).
inline int32_t utf8CharacterAt(const uint8_t* text, int32_t left, char32_t* codePoint) {
    uint8_t first = text[0];
    if (first < 0x80) {
        *codePoint = first;
        return 1;
    }
    int32_t size = first < 0xC2 ? 0 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF5 ? 4 : 0;
    if (size == 0 || size > left) return 0;
    // The second byte's range also rules out overlong forms, surrogates and values past
    // U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    char32_t value = first & (0x7F >> size);
    for (int32_t k = 1; k < size; ++k) {
        uint8_t next = text[k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        value = value << 6 | (next & 0x3F);
    }
    *codePoint = value;
    return size;
}

}  // namespace platform
