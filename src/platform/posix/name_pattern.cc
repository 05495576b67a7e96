#include "platform/posix/name_pattern.h"

namespace posix {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the character at `at`: a valid UTF-8 sequence as a whole, any other byte alone.
size_t characterLength(const std::string& s, size_t at) {
    unsigned char lead = static_cast<unsigned char>(s[at]);
    size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 1;
    }
    if (at + length > s.size()) return 1;
    unsigned char second = static_cast<unsigned char>(s[at + 1]);
    if (second < low || second > high) return 1;
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[at + i]))) return 1;
    }
    return length;
}

}  // namespace

bool hasWildcard(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos;
}

bool nameMatchesPattern(const std::string& name, const std::string& pattern) {
    size_t n = 0, p = 0;
    // Where the last '*' stood and where in the name its match would grow next.
    size_t starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;  // let the last '*' take one more character
            resumeAt += characterLength(name, resumeAt);
            n = resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace posix
