// Which bytes begin a double-byte character in a code page. In the double-byte ANSI code pages
// (Japanese, Chinese, Korean) the second byte of a character may be any of '\', '/' or ':', so
// a path is only read correctly one character at a time, never one byte at a time.
#pragma once

#include <stdint.h>

#include "platform/system_names.h"

namespace platform {

constexpr UINT UTF8_CODE_PAGE = 65001;

// A set of byte values, 256 bits.
class LeadByteSet {
public:
    constexpr LeadByteSet() : words_{} {}
    constexpr bool contains(uint8_t byte) const { return (words_[byte >> 5] >> (byte & 31)) & 1u; }
    constexpr void add(uint8_t byte) { words_[byte >> 5] |= 1u << (byte & 31); }
    constexpr void addRange(uint8_t first, uint8_t last) {
        for (int32_t b = first; b <= last; ++b) add(static_cast<uint8_t>(b));
    }
    constexpr bool isEmpty() const {
        for (uint32_t word : words_) {
            if (word != 0) return false;
        }
        return true;
    }
    constexpr bool operator==(const LeadByteSet& other) const {
        for (int32_t i = 0; i < 8; ++i) {
            if (words_[i] != other.words_[i]) return false;
        }
        return true;
    }

private:
    uint32_t words_[8];
};

// The lead bytes of the double-byte ANSI code pages as they are documented: Japanese 932,
// simplified Chinese 936, Korean 949, traditional Chinese 950 and Korean Johab 1361. Every other
// code page, UTF-8 above all, has none: each byte below 0x80 stands for itself there.
constexpr LeadByteSet documentedLeadBytes(UINT codePage) {
    LeadByteSet set;
    switch (codePage) {
        case 932:
            set.addRange(0x81, 0x9F);
            set.addRange(0xE0, 0xFC);
            break;
        case 936:
        case 949:
        case 950:
            set.addRange(0x81, 0xFE);
            break;
        case 1361:
            set.addRange(0x84, 0xD3);
            set.addRange(0xD8, 0xDE);
            set.addRange(0xE0, 0xF9);
            break;
        default:
            break;
    }
    return set;
}

// The lead bytes of `codePage`. On Windows the system tells (IsDBCSLeadByteEx), so every code
// page it knows is read as it reads it; elsewhere the documented tables above serve, for the
// tests that force a double-byte code page.
inline LeadByteSet leadBytesOf(UINT codePage) {
#ifdef _WIN32
    LeadByteSet set;
    if (codePage == UTF8_CODE_PAGE) return set;
    for (int32_t b = 0x80; b <= 0xFF; ++b) {
        if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b))) set.add(static_cast<uint8_t>(b));
    }
    return set;
#else
    return documentedLeadBytes(codePage);
#endif
}

}  // namespace platform
