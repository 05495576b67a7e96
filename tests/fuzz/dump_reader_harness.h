// Feeds arbitrary bytes, as the content of a dump after its signature, to the restore of a
// scratch directory, and checks that nothing outside that directory changed. Shared by the fuzz
// target and the test that replays its corpus and regressions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/sentinel_world.h"

namespace fuzzing {

class DumpReaderHarness {
public:
    DumpReaderHarness();

    // Restores the scratch directory from a dump made of the signature and `data`. Returns
    // empty when the run kept to the scratch directory, else what it did wrong.
    std::string run(const uint8_t* data, size_t size);
    // What the restore printed on its console during the last run.
    const std::string& lastOutput() const { return lastOutput_; }
    const SentinelWorld& world() const { return world_; }

private:
    void fillScratch() const;

    SentinelWorld world_;
    std::string lastOutput_;
};

}  // namespace fuzzing
