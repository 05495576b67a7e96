// Runs the whole program on an arbitrary argument vector, in a scratch current directory, and
// checks that nothing outside that directory changed. Shared by the fuzz target and the test
// that replays its corpus and regressions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/sentinel_world.h"

namespace fuzzing {

// The arguments an input stands for: its bytes cut at every NUL (the program name not included).
std::vector<std::string> argumentsOf(const uint8_t* data, size_t size);

// Whether every path the arguments name lies inside the current directory: operands, /L: file
// names and the log files of --log= and -l (also inside a bundle such as -bslFILE) must be
// relative and hold no "..". Anything else that begins with '/' is an absolute path on POSIX and
// is refused, whatever the program would make of it, because the program runs as root and would
// back up, restore or clean real directories; after "--" that holds for "/B" too.
bool staysInside(const std::vector<std::string>& arguments);

class CommandLineHarness {
public:
    CommandLineHarness();
    ~CommandLineHarness();
    CommandLineHarness(const CommandLineHarness&) = delete;
    CommandLineHarness& operator=(const CommandLineHarness&) = delete;

    // Runs the program on the arguments of `data` in the scratch directory, with standard
    // output going to /dev/null. Returns empty when the run kept to the scratch directory, else
    // what it did wrong. `refused` tells that the arguments would leave it and were not run.
    std::string run(const uint8_t* data, size_t size, bool* refused = nullptr);
    const SentinelWorld& world() const { return world_; }

private:
    void fillScratch() const;
    std::string runInScratch(std::vector<std::string> arguments);

    SentinelWorld world_;
    int nullOutput_;
};

}  // namespace fuzzing
