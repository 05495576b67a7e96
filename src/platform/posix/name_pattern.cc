#include "platform/posix/name_pattern.h"

#include "platform/posix/text.h"

namespace posix {
namespace {

// The length of the character at `at`: a valid UTF-8 sequence as a whole, any other byte alone.
size_t characterLength(std::string_view s, size_t at) {
    if (static_cast<unsigned char>(s[at]) < 0x80) return 1;  // ASCII: no sequence to examine
    char32_t codePoint = 0;
    size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(s.data()) + at,
                                       s.size() - at, &codePoint);
    return length == 0 ? 1 : length;
}

}  // namespace

bool hasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool nameMatchesPattern(std::string_view name, std::string_view pattern) {
    // The whole listing, by far the most common pattern: every name matches.
    if (pattern.size() == 1 && pattern[0] == '*') return true;
    size_t n = 0, p = 0;
    // Where the last '*' stood and where in the name its match would grow next.
    size_t starAt = std::string_view::npos, resumeAt = 0;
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
        } else if (starAt != std::string_view::npos) {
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
