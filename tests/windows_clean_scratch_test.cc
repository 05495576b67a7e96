// On Windows a clean removes the scratch streams that an interrupted restore left on the
// directory's entries, and nothing else of them. (Under Wine a stream is the plain file
// "F:NAME:$DATA", which the stream's own removal removes all the same.)
#ifdef _WIN32

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dump/dump_format.h"
#include "platform/file_system.h"
#include "platform/stream_rules.h"
#include "support/dump_text.h"
#include "support/test_support.h"

namespace {

bool streamExists(const std::string& path, const std::u16string& fullName) {
    std::unique_ptr<platform::StreamReading> reading;
    return platform::systemFileSystem()
        .openStreamForReading(path.c_str(), fullName.c_str(), static_cast<int32_t>(fullName.size()),
                              &reading)
        .ok();
}

// Leaves the stream `fullName` (":NAME:$DATA") on `path` holding "x", as a run would.
void putStream(const std::string& path, const std::u16string& fullName) {
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    platform::EntryFacts facts;
    ASSERT_TRUE(platform::systemFileSystem()
                    .openStreamForWriting(path.c_str(), fullName.c_str(),
                                          static_cast<int32_t>(fullName.size()), facts, &created,
                                          &writing)
                    .ok());
    uint32_t written = 0;
    ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("x"), 1, &written).ok());
    ASSERT_TRUE(writing->commit().ok());
}

TEST(WindowsCleanScratch, ACleanRemovesScratchStreamsAnInterruptedRestoreLeft) {
    test::TempDir dir;
    test::writeFile(dir / "a.txt", "data");
    test::writeFile(dir / "b.txt", "data");
    test::writeFile(dir / DUMP_FILE_NAME,
                    test::dumpText(test::fileRecord("a.txt", test::namedStream("tag", "v"))));
    const std::u16string user = u":qelvor.newer:$DATA";
    putStream(dir / "a.txt", user);
    // The scratch names cannot be written through the backend, which keeps them to itself:
    // the plain file Wine makes of such a stream is made directly.
    test::writeFile(dir / "a.txt:qelvor.new:$DATA", "cut");
    test::writeFile(dir / "b.txt:qelvor.old:$DATA", "old");
    ASSERT_TRUE(streamExists(dir / "a.txt", platform::NEW_VALUE_SCRATCH_STREAM));

    test::RunResult run = test::runInProcess({"/C", dir.path()});

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(streamExists(dir / "a.txt", platform::NEW_VALUE_SCRATCH_STREAM));
    EXPECT_FALSE(streamExists(dir / "b.txt", platform::OLD_VALUE_SCRATCH_STREAM));
    EXPECT_TRUE(streamExists(dir / "a.txt", user)) << "the user's own stream stays";
}

}  // namespace

#endif
