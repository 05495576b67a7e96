#include "common/name_case.h"

#include "platform/utf8.h"

namespace {

// A range of units whose upper case lies `offset` below each of them.
struct ShiftedRange {
    char16_t first;
    char16_t last;
    char16_t offset;
};

constexpr ShiftedRange SHIFTED_RANGES[] = {
    {u'a', u'z', 0x20},      // ASCII
    {0x00E0, 0x00F6, 0x20},  // Latin-1 (U+00F7, the division sign, has no case)
    {0x00F8, 0x00FE, 0x20},  // Latin-1
    {0x03AD, 0x03AF, 0x25},  // Greek with tonos
    {0x03B1, 0x03C1, 0x20},  // Greek
    {0x03C3, 0x03CB, 0x20},  // Greek
    {0x03CD, 0x03CE, 0x3F},  // Greek with tonos
    {0x0430, 0x044F, 0x20},  // Cyrillic
    {0x0450, 0x045F, 0x50},  // Cyrillic
    {0x0561, 0x0586, 0x30},  // Armenian
    {0xFF41, 0xFF5A, 0x20},  // fullwidth Latin
};

// A range where upper and lower case alternate, from an upper-case letter at `first`.
struct PairedRange {
    char16_t first;
    char16_t last;
};

constexpr PairedRange PAIRED_RANGES[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177},
    {0x0179, 0x017E}, {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04C1, 0x04CE},
    {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

// Single letters whose upper case lies elsewhere.
struct SingleMapping {
    char16_t lower;
    char16_t upper;
};

constexpr SingleMapping SINGLE_MAPPINGS[] = {
    {0x00FF, 0x0178},  // y with diaeresis
    {0x03AC, 0x0386},  // alpha with tonos
    {0x03C2, 0x03A3},  // final sigma
    {0x03CC, 0x038C},  // omicron with tonos
    {0x04CF, 0x04C0},  // palochka
};

constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t mixUnit(uint64_t hash, char16_t unit) {
    char16_t upper = upcaseUnit(unit);
    hash = (hash ^ (upper & 0xFF)) * FNV_PRIME;
    return (hash ^ (upper >> 8)) * FNV_PRIME;
}

}  // namespace

char16_t upcaseUnit(char16_t unit) {
    for (const ShiftedRange& range : SHIFTED_RANGES) {
        if (unit >= range.first && unit <= range.last) {
            return static_cast<char16_t>(unit - range.offset);
        }
    }
    for (const PairedRange& range : PAIRED_RANGES) {
        if (unit < range.first || unit > range.last) continue;
        bool isLower = (unit - range.first) % 2 == 1;
        return isLower ? static_cast<char16_t>(unit - 1) : unit;
    }
    for (const SingleMapping& mapping : SINGLE_MAPPINGS) {
        if (unit == mapping.lower) return mapping.upper;
    }
    return unit;
}

bool sameUnitsWithoutCase(const char16_t* a, int32_t aUnits, const char16_t* b, int32_t bUnits) {
    if (aUnits != bUnits) return false;
    for (int32_t i = 0; i < aUnits; ++i) {
        if (a[i] != b[i] && upcaseUnit(a[i]) != upcaseUnit(b[i])) return false;
    }
    return true;
}

uint64_t foldedUnitsHash(const char16_t* name, int32_t units) {
    uint64_t hash = FNV_OFFSET;
    for (int32_t i = 0; i < units; ++i) hash = mixUnit(hash, name[i]);
    return hash == 0 ? 1 : hash;
}

uint64_t foldedBytesHash(const uint8_t* name, int32_t length) {
    uint64_t hash = FNV_OFFSET;
    for (int32_t at = 0; at < length;) {
        char32_t codePoint = 0;
        int32_t used = platform::utf8CharacterAt(name + at, length - at, &codePoint);
        if (used == 0) {
            // A lone low surrogate of its own, which no entry of the table folds.
            codePoint = name[at] < 0x80 ? name[at] : 0xDC00 + name[at];
            used = 1;
        }
        at += used;
        if (codePoint < 0x10000) {
            hash = mixUnit(hash, static_cast<char16_t>(codePoint));
            continue;
        }
        codePoint -= 0x10000;
        hash = mixUnit(hash, static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        hash = mixUnit(hash, static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
    return hash == 0 ? 1 : hash;
}
