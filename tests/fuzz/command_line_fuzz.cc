// libFuzzer target: arbitrary argument vectors (the input cut at NUL bytes) for the whole run,
// in a scratch current directory. Arguments that name anything outside it are refused before
// the run. Any crash, sanitizer report, hang or change outside that directory fails.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/command_line_harness.h"

namespace {
fuzzing::CommandLineHarness* harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static fuzzing::CommandLineHarness instance;
    harness = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool refused = false;
    std::string fault = harness->run(data, size, &refused);
    if (!fault.empty()) {
        fprintf(stderr, "command line fault:\n%s", fault.c_str());
        abort();
    }
    // A refused input never ran: keep it out of the corpus.
    return refused ? -1 : 0;
}
