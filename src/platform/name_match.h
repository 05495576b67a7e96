// Matching a name against a wildcard pattern: '*' matches any run of characters, '?' exactly
// one character (a whole UTF-8 sequence, or one byte that is not part of a valid sequence), and
// every other character only itself. '[' and '\' are ordinary characters, as on Windows.
//
// The POSIX layer's directory searches and the program's name filters (/I:, /X:, /XD:) share
// it. Letters compare exactly, or, with `ignoreCase`, without case as NTFS compares names:
// character by character, each taken to its upper case, with no other folding.
#pragma once

#include <stdint.h>

#include "platform/utf8.h"

namespace platform {

// The upper case of a letter of the Latin, Greek and Cyrillic alphabets and of the fullwidth
// Latin letters; any other character is its own.
constexpr char32_t upperCaseOf(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return c & ~1u;
    if (c >= 0x139 && c <= 0x148) return (c & 1u) != 0 ? c : c - 1;
    if (c >= 0x14A && c <= 0x177) return c & ~1u;
    if (c >= 0x179 && c <= 0x17E) return (c & 1u) != 0 ? c : c - 1;
    if (c == 0x3AC) return 0x386;  // Greek letters with tonos
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c == 0x3C2) return 0x3A3;  // the final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}

namespace name_matching {

// One character of a name or pattern: its value and its length in bytes. A byte that begins
// no valid sequence stands for itself, with a value no code point has.
struct Character {
    char32_t value;
    int32_t length;
};

inline Character characterAt(const uint8_t* text, int32_t left) {
    char32_t codePoint = 0;
    int32_t length = utf8CharacterAt(text, left, &codePoint);
    if (length == 0) return Character{static_cast<char32_t>(0x110000 + text[0]), 1};
    return Character{codePoint, length};
}

inline bool sameCharacter(char32_t a, char32_t b, bool ignoreCase) {
    return a == b || (ignoreCase && upperCaseOf(a) == upperCaseOf(b));
}

}  // namespace name_matching

inline bool hasWildcard(const char* pattern, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (pattern[i] == '*' || pattern[i] == '?') return true;
    }
    return false;
}

// Whether the `nameLength` bytes of `name` match the `patternLength` bytes of `pattern`.
inline bool nameMatchesPattern(const char* name, int32_t nameLength, const char* pattern,
                               int32_t patternLength, bool ignoreCase = false) {
    using name_matching::Character;
    using name_matching::characterAt;
    const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
    // The whole listing, by far the most common pattern: every name matches.
    if (patternLength == 1 && p[0] == '*') return true;
    int32_t at = 0, in = 0;
    // Where the last '*' stood and where in the name its match would grow next.
    int32_t starAt = -1, resumeAt = 0;
    while (at < nameLength) {
        Character c = characterAt(n + at, nameLength - at);
        if (in < patternLength && p[in] == '*') {
            starAt = in++;
            resumeAt = at;
            continue;
        }
        if (in < patternLength && p[in] == '?') {
            ++in;
            at += c.length;
            continue;
        }
        if (in < patternLength) {
            Character wanted = characterAt(p + in, patternLength - in);
            if (name_matching::sameCharacter(c.value, wanted.value, ignoreCase)) {
                in += wanted.length;
                at += c.length;
                continue;
            }
        }
        if (starAt < 0) return false;
        // Let the last '*' take one more character.
        in = starAt + 1;
        resumeAt += characterAt(n + resumeAt, nameLength - resumeAt).length;
        at = resumeAt;
    }
    while (in < patternLength && p[in] == '*') ++in;
    return in == patternLength;
}

}  // namespace platform
