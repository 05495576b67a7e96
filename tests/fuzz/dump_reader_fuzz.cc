// libFuzzer target: arbitrary bytes as a dump's content after its signature, restored into a
// scratch directory. Any crash, sanitizer report, hang or change outside that directory fails.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/dump_reader_harness.h"

namespace {
fuzzing::DumpReaderHarness* harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Lives until the process ends; its destructor would run after libFuzzer's own exit handlers.
    static fuzzing::DumpReaderHarness instance;
    harness = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = harness->run(data, size);
    if (!fault.empty()) {
        fprintf(stderr, "dump reader fault:\n%s", fault.c_str());
        abort();
    }
    return 0;
}
