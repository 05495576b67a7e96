// Feeds arbitrary bytes, as the content of a dump after its signature, to the restore of a
// scratch directory, and checks that nothing outside that directory changed. Shared by the fuzz
// target and the test that replays its corpus and regressions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/sentinel_world.h"

namespace fuzzing {

class DumpReaderHarness {
public:
    DumpReaderHarness();
    ~DumpReaderHarness();
    DumpReaderHarness(const DumpReaderHarness&) = delete;
    DumpReaderHarness& operator=(const DumpReaderHarness&) = delete;

    // Restores each scratch directory (the short and the deep one) from a dump made of the
    // signature and `data`. Returns empty when the runs kept to their scratch directories, else
    // what they did wrong.
    std::string run(const uint8_t* data, size_t size);
    // What the restore of the short scratch directory printed on its console in the last run.
    const std::string& lastOutput() const { return lastOutput_; }
    // The same for the deep scratch directory.
    const std::string& lastDeepOutput() const { return lastDeepOutput_; }
    // How many entries of the scratch directories the last run had to lay out again, because
    // the run before it had changed them.
    int lastRepairs() const { return lastRepairs_; }
    const SentinelWorld& world() const { return world_; }

private:
    // One scratch directory and the state of its entries as laid out, so that each run lays
    // out again only what the previous run changed.
    struct Scratch {
        std::string dir;
        int dirFd = -1;
        std::vector<std::string> entryStates;
        std::string names;
        std::string subNames;
    };

    void layOut(Scratch& scratch) const;
    void recordLayout(Scratch& scratch) const;
    int repair(Scratch& scratch) const;
    void writeDump(const Scratch& scratch, const std::string& dump) const;
    std::string restoreIn(Scratch& scratch, const std::string& dump, std::string* output);

    SentinelWorld world_;
    Scratch short_;
    Scratch deep_;
    std::string consolePath_;
    std::string lastOutput_;
    std::string lastDeepOutput_;
    int lastRepairs_ = 0;
};

}  // namespace fuzzing
