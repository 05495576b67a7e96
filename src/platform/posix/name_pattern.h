// The last component of a FindFirstFileA pattern: '*' matches any run of characters, '?' exactly
// one character (one UTF-8 sequence, or one byte that is not part of a valid sequence), every
// other byte only itself, case-sensitively. '[' and '\' are ordinary characters, as on Windows.
#pragma once

#include <string_view>

namespace posix {

bool hasWildcard(std::string_view pattern);
bool nameMatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace posix
