// A whole run of the program over the Windows backend and the Win32 fake, for the tests that link
// the core.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "win32_fake/win32_fake.h"

namespace win32test {

inline int runProgram(platform::FileSystem& files, std::vector<std::string> args) {
    args.insert(args.begin(), "qelvor");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return runQelvor(static_cast<int>(args.size()), argv.data(), files);
}

// What the run wrote to standard output, its lines ended by LF alone.
inline std::string standardOutputLines() {
    std::string output = win32fake::standardOutputText();
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return output;
}

}  // namespace win32test
