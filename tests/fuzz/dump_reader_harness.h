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

    // Restores each scratch directory (the short and the deep one) from a dump made of the
    // signature and `data`. Returns empty when the runs kept to their scratch directories, else
    // what they did wrong.
    std::string run(const uint8_t* data, size_t size);
    // What the restore of the short scratch directory printed on its console in the last run.
    const std::string& lastOutput() const { return lastOutput_; }
    // The same for the deep scratch directory.
    const std::string& lastDeepOutput() const { return lastDeepOutput_; }
    const SentinelWorld& world() const { return world_; }

private:
    void fillScratch(const std::string& dir) const;
    std::string restoreIn(const std::string& dir, const std::string& dump, std::string* output);

    SentinelWorld world_;
    std::string lastOutput_;
    std::string lastDeepOutput_;
};

}  // namespace fuzzing
