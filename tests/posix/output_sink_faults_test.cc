// Write failures of the sink's targets, which a real file here cannot be made to produce.
#include <gtest/gtest.h>

#include <string>

#include "output/output_sink.h"
#include "support/faulty_file_system.h"
#include "support/file_target.h"
#include "support/test_support.h"

namespace {

using test::FaultRule;
using test::Operation;

FaultRule failedWrite(const char* file, uint32_t call = 0) {
    return FaultRule(Operation::FileWrite).forPath(file).onCall(call).failingWith(ERROR_DISK_FULL);
}

class OutputSinkFaults : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FaultyFileSystem files{platform::systemFileSystem()};
    test::FileTarget primary{dir / "primary.txt", files};
    test::FileTarget secondary{dir / "secondary.txt", files};
    OutputSink sink{LineEnds::CrLf};

    void SetUp() override {
        ASSERT_TRUE(primary.isOpen());
        ASSERT_TRUE(secondary.isOpen());
        sink.attachPrimary(primary.file());
        sink.attachSecondary(secondary.file());
    }
};

TEST_F(OutputSinkFaults, FailedPrimaryStillFeedsSecondaryAndIsWrittenAgain) {
    files.addRule(failedWrite("primary.txt", 1));
    sink.putString("first\n");
    sink.flush();
    EXPECT_EQ(sink.failedTargets(), TARGET_PRIMARY);
    EXPECT_EQ(sink.pendingLength(), 0u);
    EXPECT_EQ(primary.contents(), "");
    EXPECT_EQ(secondary.contents(), "first\r\n");

    // The failed target stays enabled, and the failure stays on record.
    sink.putString("second\n");
    sink.flush();
    EXPECT_EQ(primary.contents(), "second\r\n");
    EXPECT_EQ(secondary.contents(), "first\r\nsecond\r\n");
    EXPECT_EQ(sink.failedTargets(), TARGET_PRIMARY);
}

TEST_F(OutputSinkFaults, FailedSecondaryDoesNotDisturbPrimary) {
    files.addRule(failedWrite("secondary.txt"));
    sink.putString("text");
    sink.flush();
    EXPECT_EQ(primary.contents(), "text");
    EXPECT_EQ(secondary.contents(), "");
    EXPECT_EQ(sink.failedTargets(), TARGET_SECONDARY);
}

// A write that stops part way: the sink neither retries the rest nor keeps it, and carries on
// with the next flush as if nothing had happened.
TEST_F(OutputSinkFaults, PartialWriteIsNotRetriedBySink) {
    files.addRule(failedWrite("primary.txt", 1).writingAtMost(3));
    sink.putString("abcdef");
    sink.flush();
    sink.putString("gh");
    sink.flush();
    EXPECT_EQ(primary.contents(), "abcgh");
    EXPECT_EQ(secondary.contents(), "abcdefgh");
    EXPECT_EQ(sink.failedTargets(), TARGET_PRIMARY);
}

}  // namespace
