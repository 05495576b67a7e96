// /MT on the command line: a count out of range is refused as a switch error that names it, /MT
// without /S changes nothing, and the workers' counts add up to the run's whole.
#include <gtest/gtest.h>

#include <string>

#include "common/run_counters.h"
#include "support/run_texts.h"
#include "support/test_support.h"

namespace {

TEST(ParallelSwitch, ACountOutOfRangeIsASwitchErrorNamingTheSwitch) {
    test::TempDir dir;
    for (const char* count : {"/MT:0", "/MT:65", "/mt:100"}) {
        test::RunResult result = test::runInProcess({"/B", "/S", count, dir.path()});
        EXPECT_EQ(result.exitCode, 2) << count;
        EXPECT_EQ(result.output,
                  test::bannerText() +
                      test::consoleText(std::string("Error - switch ") + count +
                                        " needs a number of directories from 1 to 64\n"))
            << count;
    }
}

TEST(ParallelSwitch, WithoutRecursionItChangesNothing) {
    test::TempDir dir;
    test::RunResult alone = test::runInProcess({"/C", dir.path()});
    // A bare /MT, without a count, is a valid switch too.
    for (const char* workers : {"/MT", "/MT:1", "/MT:64"}) {
        test::RunResult result = test::runInProcess({"/C", workers, dir.path()});
        EXPECT_EQ(result.exitCode, alone.exitCode) << workers;
        EXPECT_EQ(result.output, alone.output) << workers;
    }
    // The directory holds no dump, so /C ends with 1. Pinning that keeps two equally wrong runs
    // from passing as equal.
    EXPECT_EQ(alone.exitCode, 1);
}

TEST(RunCounters, AddingCountsEveryField) {
    static_assert(sizeof(RunCounters) % sizeof(uint32_t) == 0, "only uint32_t counts");
    constexpr size_t FIELDS = sizeof(RunCounters) / sizeof(uint32_t);
    RunCounters part;
    uint32_t* partFields = reinterpret_cast<uint32_t*>(&part);
    // Field i gets i + 1, so a skipped or swapped field shows. Adding twice tells a sum from a
    // copy: field 2 holds 3 and must end at 6.
    for (size_t i = 0; i < FIELDS; ++i) partFields[i] = static_cast<uint32_t>(i + 1);
    RunCounters whole;
    whole.add(part);
    whole.add(part);
    const uint32_t* wholeFields = reinterpret_cast<const uint32_t*>(&whole);
    for (size_t i = 0; i < FIELDS; ++i) EXPECT_EQ(wholeFields[i], 2 * (i + 1)) << "field " << i;
}

}  // namespace
