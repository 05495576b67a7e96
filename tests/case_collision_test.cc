// Names that compare without case, on the in-memory file system under both name rules: a
// restore never merges a record (or a stream) into an earlier one's file (or stream) when the
// two names differ only in case, and a verify matches names as the file system does. Under
// Linux rules the same dumps restore and verify name for name, as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "support/dump_text.h"
#include "support/memory_file_system.h"
#include "support/run_texts.h"
#include "support/test_support.h"

namespace {

using test::fileRecord;
using test::MemoryFileSystem;
using test::namedStream;
using test::NameRules;
using test::streamName;
using test::withRules;

struct RunLines {
    std::vector<std::string> lines;
    int exitCode;
};

// The paths the program makes are paths under Linux rules only where it separates with '/'.
bool linuxRulesServe(NameRules rules) {
    return rules != NameRules::Linux || platform::APPENDED_SEPARATOR == '/';
}
#define SKIP_UNLESS_LINUX_RULES_SERVE() \
    if (!linuxRulesServe(NameRules::Linux)) GTEST_SKIP() << "this build separates with '\\'"

RunLines runOn(MemoryFileSystem& fs, const char* mode) {
    test::RunResult result = test::runInProcess({mode, "d"}, fs);
    return RunLines{test::operandLines(fs.standardOutputText()), result.exitCode};
}

// A Linux-made dump of two files whose names differ only in case.
const std::string TWO_README_RECORDS =
    fileRecord("Readme.txt", namedStream("tag", "first")) +
    fileRecord("README.txt", namedStream("tag", "second") + namedStream("more", "second's"));

TEST(CaseCollision, ALaterRecordOfTheSameFileWithoutCaseIsReportedAndNotWritten) {
    MemoryFileSystem fs(withRules(NameRules::Windows));
    fs.addFile("d/readme.txt", "data");
    fs.addFile("d/qelvor.shd", test::dumpText(TWO_README_RECORDS));

    RunLines run = runOn(fs, "/R");

    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"d", "    Readme.txt", "* restoring streams ...",
                                        "    README.txt", "error 3059 at : README.txt"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(fs.readStream("d/readme.txt", streamName("tag")), "first");
    EXPECT_FALSE(fs.readStream("d/readme.txt", streamName("more")).has_value());
}

TEST(CaseCollision, NamesThatDifferInCaseAreTwoFilesUnderLinuxRules) {
    SKIP_UNLESS_LINUX_RULES_SERVE();
    MemoryFileSystem fs(withRules(NameRules::Linux));
    fs.addFile("d/Readme.txt", "data");
    fs.addFile("d/README.txt", "data");
    fs.addFile("d/qelvor.shd", test::dumpText(TWO_README_RECORDS));

    RunLines run = runOn(fs, "/R");

    EXPECT_EQ(run.lines, (std::vector<std::string>{"d", "    Readme.txt", "* restoring streams ...",
                                                   "    README.txt", "* restoring streams ..."}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(fs.readStream("d/Readme.txt", streamName("tag")), "first");
    EXPECT_EQ(fs.readStream("d/README.txt", streamName("tag")), "second");
}

// Where stream names compare without case, "tag" would overwrite "Tag"; under Linux rules they
// are two attributes.
TEST(CaseCollision, StreamsOfOneRecordThatDifferOnlyInCaseKeepTheFirst) {
    const std::string record = fileRecord(
        "t.txt", namedStream("Tag", "1") + namedStream("tag", "2") + namedStream("other", "3"));
    struct Case {
        NameRules rules;
        std::vector<std::string> lines;
        std::vector<std::u16string> streams;
        std::string tagValue;
    };
    const Case cases[] = {
        {NameRules::Windows,
         {"d", "    t.txt", "* restoring streams ...", "error 3059 at : t.txt:tag"},
         {streamName("Tag"), streamName("other")},
         "1"},
        {NameRules::Linux,
         {"d", "    t.txt", "* restoring streams ..."},
         {streamName("Tag"), streamName("tag"), streamName("other")},
         "2"},
    };
    for (const Case& c : cases) {
        if (!linuxRulesServe(c.rules)) continue;
        MemoryFileSystem fs(withRules(c.rules));
        fs.addFile("d/t.txt", "data");
        fs.addFile("d/qelvor.shd", test::dumpText(record));

        RunLines run = runOn(fs, "/R");

        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(fs.streamNamesOf("d/t.txt"), c.streams);
        EXPECT_EQ(fs.readStream("d/t.txt", streamName("tag")), c.tagValue);
        EXPECT_EQ(fs.readStream("d/t.txt", streamName("other")), "3");
    }
}

// The file "readme.txt" with the stream "tag" is what the record "README.txt" with the stream
// "Tag" names where names compare without case: nothing differs, unless a value does.
TEST(CaseCollision, VerifyMatchesFilesAndStreamsWithoutCaseWhereTheDirectoryDoes) {
    struct Case {
        const char* value;
        std::vector<std::string> lines;
        int exitCode;
    };
    const Case cases[] = {
        {"same", {"d"}, 0},
        {"other", {"d", "  ! README.txt: stream Tag differs"}, 1},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs(withRules(NameRules::Windows));
        fs.addFile("d/readme.txt", "data");
        fs.addStream("d/readme.txt", streamName("tag"), c.value);
        fs.addFile("d/qelvor.shd",
                   test::dumpText(fileRecord("README.txt", namedStream("Tag", "same"))));

        RunLines run = runOn(fs, "/V");

        EXPECT_EQ(run.lines, c.lines) << c.value;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.value;
    }
}

TEST(CaseCollision, VerifyUnderLinuxRulesMatchesNamesByteForByte) {
    SKIP_UNLESS_LINUX_RULES_SERVE();
    MemoryFileSystem fs(withRules(NameRules::Linux));
    fs.addFile("d/README.txt", "data");
    fs.addStream("d/README.txt", streamName("tag"), "same");
    fs.addFile("d/qelvor.shd",
               test::dumpText(fileRecord("README.txt", namedStream("Tag", "same"))));

    RunLines run = runOn(fs, "/V");

    EXPECT_EQ(run.lines, (std::vector<std::string>{"d", "  ! README.txt: stream Tag missing",
                                                   "  ! README.txt: stream tag not in the dump"}));
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
