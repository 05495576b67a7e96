// The run flow where it needs POSIX: the locale that picks the help's language, the 95-family
// refusal (fault injection), a process without standard output, absolute paths as operands, and
// the summary blocks driven from set counters.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "app/run_context.h"
#include "support/current_directory.h"
#include "support/faulty_file_system.h"
#include "support/run_texts.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace {

using Args = std::vector<std::string>;

class RunFlowPosix : public ::testing::Test {
protected:
    test::TempDir work;
    test::ScopedCurrentDirectory cwd{work.path()};
    test::ScopedEnvironment environment;

    test::FaultyFileSystem files{platform::systemFileSystem()};

    void SetUp() override {
        environment.setLocale(nullptr, nullptr, "C");
        test::makeDirectory(work / "d");
    }

    std::string run(const Args& args, int status = 0) {
        test::RunResult result = test::runInProcess(args, files);
        EXPECT_EQ(result.exitCode, status);
        return result.output;
    }
};

TEST_F(RunFlowPosix, JapaneseLocaleGivesJapaneseHelpInUtf8) {
    environment.setLocale(nullptr, nullptr, "ja_JP.UTF-8");
    std::string out = run({});
    EXPECT_EQ(out, test::bannerText() + test::helpText(true, true));
    EXPECT_EQ(out.find("QELVOR はファイルに属する名前付きストリーム (NTFS 上の名前付き代替データ型\n"),
              test::bannerText().size());
    EXPECT_NE(out.find("Linux 上のユーザー拡張属性"), std::string::npos);
    const std::string last = "For English help, invoke: QELVOR /? /E\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST_F(RunFlowPosix, LanguageChoice) {
    const std::string closing = test::consoleText(ENGLISH_HELP.notes.lines[ENGLISH_HELP.notes.count - 1]);
    const std::string toEnglish = "For English help, invoke: QELVOR /? /E\n";
    const std::string toJapanese = "For Japanese help, invoke: QELVOR /? /J\n";
    struct Case {
        Args args;
        const char* lcAll;  // LANG is Japanese throughout: LC_ALL decides
        bool japaneseHelp;
        const std::string& lastLine;
    };
    const Case cases[] = {
        {{"/?", "/J", "/E"}, "C", true, toEnglish},
        {{"/E", "/?", "/J"}, "ja_JP.UTF-8", true, toEnglish},
        {{"/?", "/J"}, "C", true, toEnglish},
        {{"/?", "/E"}, "ja_JP.UTF-8", false, toJapanese},
        {{"/?", "/E"}, "C", false, closing},
        {{"/?"}, "ja_JP.UTF-8", true, toEnglish},
        {{"/?"}, "C", false, closing},
    };
    for (const Case& c : cases) {
        environment.setLocale(c.lcAll, nullptr, "ja_JP.UTF-8");
        bool systemJapanese = std::string(c.lcAll) != "C";
        std::string out = run(c.args);
        EXPECT_EQ(out, test::bannerText() + test::helpText(c.japaneseHelp, systemJapanese))
            << c.lcAll << " " << c.args.size();
        ASSERT_GE(out.size(), c.lastLine.size());
        EXPECT_EQ(out.substr(out.size() - c.lastLine.size()), c.lastLine);
    }
}

TEST_F(RunFlowPosix, NinetyFiveFamilyGetsBannerAndRefusal) {
    files.addRule(test::FaultRule(test::Operation::IsNtFamily));
    std::string out = run({"/L", "/B", "d"}, 1);  // the refusal is an error
    std::string expected = test::bannerText() +
        "This is a program for NT-based Windows, and doesn't run on 95-based Windows.\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(test::readFile(work / "qelvor.log"), expected);
    EXPECT_FALSE(test::fileExists(work / "d/qelvor.shd"));
}

// An absolute path starts with "/" just as a switch does. It must be taken as an operand, not
// rejected with an error or answered with the help.
TEST_F(RunFlowPosix, AbsolutePathsAreOperands) {
    std::string out = run({"/B", "/S", work / "d"});
    EXPECT_EQ(out.find(test::bannerText()), 0u);
    EXPECT_EQ(out.find("QELVOR is a utility program"), std::string::npos);
    EXPECT_EQ(out.find("Error - "), std::string::npos);
    EXPECT_NE(out.find("\nDump was done for "), std::string::npos);
}

// The built program in a child whose descriptor 1 is closed: it must do nothing at all.
TEST_F(RunFlowPosix, WithoutStandardOutputNothingIsDone) {
    // The built binary is run because closing descriptor 1 in this process would cut off the test
    // runner's own output. The child inherits the fixture's current directory, so "d" means the
    // same there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(1);
        // Returns only if the program could not be started. _exit then leaves without flushing
        // stdio buffers copied from the parent or running its exit handlers, and 127 cannot be
        // mistaken for the expected 1.
        execl(QELVOR_BINARY, "qelvor", "/L", "/B", "d", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the work asked for was not done";
    // Both files were asked for, by /L and /B, so their absence shows that the program stopped
    // before either.
    EXPECT_FALSE(test::fileExists(work / "qelvor.log"));
    EXPECT_FALSE(test::fileExists(work / "d/qelvor.shd"));
}

TEST(Summary, BlocksFollowModeAndCounters) {
    struct Case {
        const char* name;
        ModeFlags mode;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*set)(RunCounters&);
        const char* expected;
    };
    // Restore and clean each print their own block, both when both are set; the backup block
    // appears when neither is. Several rows also set counters of a block that must not appear,
    // such as filesDumped = 9 under restore and clean, to show that the mode alone selects the
    // blocks. A zero error count leaves out its line.
    const Case cases[] = {
        {"restore of nothing", MODE_RESTORE, [](RunCounters&) {},
         "\n0 named alternate data streams are restored at total 0 files or dirs.\n"},
        {"restore and clean", MODE_RESTORE | MODE_CLEAN,
         [](RunCounters& c) {
             c.streamsRestored = 7, c.filesRestored = 3, c.restoreDirErrors = 2;
             c.dumpFilesDeleted = 4, c.cleanDirErrors = 1, c.filesDumped = 9;
         },
         "\n7 named alternate data streams are restored at total 3 files or dirs.\n"
         "Errors encountered in total 2 dirs.\n"
         "\n4 dump files deleted.\n"
         "Errors encountered in total 1 dirs.\n"},
        {"clean alone", MODE_CLEAN | MODE_HIDDEN,
         [](RunCounters& c) { c.dumpFilesDeleted = 4, c.restoreDirErrors = 5; },
         "\n4 dump files deleted.\n"},
        {"every named stream alternate and named", MODE_DIRECTORIES | MODE_SKIP_ENCRYPTED,
         [](RunCounters& c) {
             // Alternate, named and named alternate counts are all 2 streams in 1 file, so the
             // first two lines would repeat the third and are left out.
             c.filesDumped = 1, c.streamsTotal = 3;
             c.namedStreamsTotal = c.altStreamsTotal = c.namedAltTotal = 2;
             c.filesWithNamed = c.filesWithAlt = c.filesWithNamedAlt = 1;
         },
         "\nDump was done for 1 files or dirs., containing 3 streams in total.\n"
         "2 named alternate data streams are found at total 1 files or dirs.\n"},
        {"every backup line", 0,
         [](RunCounters& c) {
             // Here the three pairs differ, 12/5, 15/6 and 9/4, so each gets its line. The
             // directory errors alone bring up the error line, with 0 files in it.
             c.filesDumped = 10, c.streamsTotal = 40;
             c.altStreamsTotal = 12, c.filesWithAlt = 5;
             c.namedStreamsTotal = 15, c.filesWithNamed = 6;
             c.namedAltTotal = 9, c.filesWithNamedAlt = 4;
             c.backupDirErrors = 2, c.streamsRestored = 8;
         },
         "\nDump was done for 10 files or dirs., containing 40 streams in total.\n"
         "12 alternate data streams are found at total 5 files or dirs.\n"
         "15 named streams are found at total 6 files or dirs.\n"
         "9 named alternate data streams are found at total 4 files or dirs.\n"
         "Errors encountered at 0 files or dirs. in total 2 dirs.\n"},
        {"backup with file errors and traversal errors", 0,
         [](RunCounters& c) {
             // 4294967295 is the largest 32-bit unsigned value and would print as -1 if treated as
             // signed. The alternate line is missing because its 0/0 equals the named alternate
             // pair, while the named pair 1/1 differs and is printed.
             c.filesDumped = 4294967295u, c.fileErrors = 3, c.traversalErrors = 4294967295u;
             c.namedStreamsTotal = 1, c.filesWithNamed = 1;
         },
         "\nDump was done for 4294967295 files or dirs., containing 0 streams in total.\n"
         "1 named streams are found at total 1 files or dirs.\n"
         "0 named alternate data streams are found at total 0 files or dirs.\n"
         "Errors encountered at 3 files or dirs. in total 0 dirs.\n"
         "4294967295 errors of directory traversing encountered.\n"},
        {"restore with traversal errors", MODE_RESTORE,
         [](RunCounters& c) { c.traversalErrors = 2, c.restoreDirErrors = 1; },
         "\n0 named alternate data streams are restored at total 0 files or dirs.\n"
         "Errors encountered in total 1 dirs.\n"
         "2 errors of directory traversing encountered.\n"},
        {"clean with traversal errors", MODE_CLEAN, [](RunCounters& c) { c.traversalErrors = 1; },
         "\n0 dump files deleted.\n1 errors of directory traversing encountered.\n"},
    };
    for (const Case& c : cases) {
        // A new context for each row, so counters a row leaves alone are still 0 and no earlier
        // summary is in the sink.
        auto context = std::make_unique<RunContext>();
        c.set(context->totals());
        context->printSummary(c.mode);
        // Nothing is flushed: the whole summary is still in the console sink.
        EXPECT_EQ(std::string(context->console().pendingBytes(), context->console().pendingLength()),
                  test::consoleText(c.expected))
            << c.name;
    }
}

}  // namespace
