// Decodes the " xx" columns that a dump's hex lines are written in. A dump is mostly such columns,
// and a restore or a verify spends most of its own time here, so a column is one OR of two table
// look-ups. (A decoder of a whole line's 16 columns at once with SSE2 took more instructions
// than this.)
#pragma once

#include <stdint.h>

// The value of each hex digit, -1 for every other byte.
struct HexDigits {
    int8_t value[256];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<int8_t>(c - 'A' + 10);
    }
};
inline constexpr HexDigits HEX_DIGITS;

// Each byte as the first and as the second digit of a pair, already shifted into place, with
// NOT_A_DIGIT set where it is none: a column's byte is one OR of two look-ups, and small tables
// keep the memory it touches small.
inline constexpr uint16_t NOT_A_DIGIT = 0x100;
struct HexPairDigits {
    uint16_t high[256];
    uint16_t low[256];
    constexpr HexPairDigits() : high(), low() {
        for (int c = 0; c < 256; ++c) {
            int digit = HEX_DIGITS.value[c];
            high[c] = static_cast<uint16_t>(digit < 0 ? NOT_A_DIGIT : digit << 4);
            low[c] = static_cast<uint16_t>(digit < 0 ? NOT_A_DIGIT : digit);
        }
    }
};
inline constexpr HexPairDigits HEX_PAIR_DIGITS;

// The bytes of the run of " xx" columns (a space, then two hex digits of either case) that starts
// at `line + *at`, as far as the first of the `length` bytes of `line` that the run does not hold
// whole, at most `room` of them, into `out`. It stops before the first column of another form
// (a filler "--", the text column, digits spread otherwise), where a byte-wise decoder goes on.
// Returns the number of bytes decoded; `*at` is left where the run stopped.
inline uint32_t decodeHexColumns(const uint8_t* line, uint32_t length, uint32_t* at,
                                 uint8_t* out, uint32_t room) {
    uint32_t i = *at;
    uint32_t columns = i < length ? (length - i) / 3 : 0;
    if (columns > room) columns = room;
    // The line is only read and the output only written: nothing need be read again after a
    // store, though both are bytes.
    const uint8_t* __restrict column = line + i;
    uint8_t* __restrict byte = out;
    uint32_t count = 0;
    for (; count < columns; ++count, column += 3) {
        uint32_t pair = HEX_PAIR_DIGITS.high[column[1]] | HEX_PAIR_DIGITS.low[column[2]];
        if (column[0] != ' ' || (pair & NOT_A_DIGIT) != 0) break;
        byte[count] = static_cast<uint8_t>(pair);
    }
    *at = i + 3 * count;
    return count;
}
