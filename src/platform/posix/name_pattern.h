// The last component of a FindFirstFileA pattern: '*' matches any run of characters, '?' exactly
// one character (one UTF-8 sequence, or one byte that is not part of a valid sequence), every
// other byte only itself, case-sensitively. '[' and '\' are ordinary characters, as on Windows.
#pragma once

#include <string>

namespace posix {

bool hasWildcard(const std::string& pattern);
bool nameMatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace posix
