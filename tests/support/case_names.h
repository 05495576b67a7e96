// Names of parameterised test cases made from their descriptions.
#pragma once

#include <ctype.h>

#include <string>

namespace test {

// The letters and digits of `what`, as a test case name must be.
inline std::string caseNameOf(const char* what) {
    std::string name;
    for (const char* c = what; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
}

}  // namespace test
