// The command line of a program whose entry point is given UTF-16 arguments (wmain on Windows,
// whose C runtime splits the command line as it always has), in the UTF-8 that the program
// works in. Each argument converts strictly: a lone surrogate is never made into another
// character that could name another file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace platform {

class Utf8Arguments {
public:
    // Converts argv[0] .. argv[argc - 1].
    Utf8Arguments(int argc, const char16_t* const* argv);

    int count() const { return static_cast<int>(texts_.size()); }
    // argv[0] .. argv[count() - 1] in UTF-8, then a null pointer.
    char** values() { return pointers_.data(); }
    // The position of the first argument after the program's name that holds a lone surrogate,
    // or 0. Its text in values() has U+FFFD in the place of each one, for the report.
    int unreadable() const { return unreadable_; }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    int unreadable_ = 0;
};

}  // namespace platform
