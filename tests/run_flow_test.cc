// The run from the command line to the summary, in this process, in a scratch current directory.
// The operations themselves are tested elsewhere; these tests look only at what the run flow
// decides: banner, help, switch errors, which outputs are attached, and the one summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/win32.h"
#include "support/current_directory.h"
#include "support/run_texts.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace {

using Args = std::vector<std::string>;

std::string describe(const Args& args) {
    std::string out;
    for (const std::string& a : args) out += "[" + a + "]";
    return out;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const char* const ENGLISH_FIRST_LINE =
    "QELVOR is a utility program dealing with named alternate data streams that\r\n";

class RunFlow : public ::testing::Test {
protected:
    test::TempDir work;
    test::ScopedCurrentDirectory cwd{work.path()};
#ifndef _WIN32
    test::ScopedEnvironment environment;
#endif

    void SetUp() override {
#ifndef _WIN32
        // An English system; on Windows the tests follow whatever language the system has.
        environment.setLocale(nullptr, nullptr, "C");
#endif
        test::makeDirectory(work / "d");
        test::makeDirectory(work / "e");
    }

    static std::string run(const Args& args) {
        test::RunResult result = test::runInProcess(args);
        EXPECT_EQ(result.exitCode, 0) << describe(args);
        return result.output;
    }
    static bool systemJapanese() { return GetSystemDefaultLangID() == 0x0411; }
    static std::string defaultHelp() { return test::helpText(systemJapanese(), systemJapanese()); }
    bool exists(const std::string& name) const { return test::fileExists(work / name); }
};

TEST_F(RunFlow, NoArgumentsPrintBannerThenHelp) {
    std::string out = run({});
    EXPECT_EQ(out, test::bannerText() + defaultHelp());
    EXPECT_TRUE(test::everyLineEndsInCrLf(out));
    if (!systemJapanese()) {
        EXPECT_EQ(out.find(ENGLISH_FIRST_LINE), test::bannerText().size());
        EXPECT_EQ(occurrences(out, "For Japanese help"), 0u);
    }
}

TEST_F(RunFlow, HelpInsteadOfWork) {
    struct Case {
        Args args;
        bool english;
    };
    const Case cases[] = {
        {{"/?", "/B", "d"}, false},
        {{"/L", "/L", "d"}, false},  // no operation switch: the help, not the /L error
        {{"/S", "/H", "/D", "/K", "d"}, false},
        {{"/X", "d"}, false},
        {{"/E", "d"}, true},
        {{"/B"}, false},
    };
    for (const Case& c : cases) {
        std::string out = run(c.args);
        std::string help = c.english ? test::helpText(false, systemJapanese()) : defaultHelp();
        EXPECT_EQ(out, test::bannerText() + help) << describe(c.args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(c.args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(c.args);
    }
}

TEST_F(RunFlow, SwitchErrorsInPriorityOrder) {
    const char* const undefined = "Error - undefined switch specified\n";
    const char* const backup = "Error - switch /B is combined with /R or /C\n";
    const char* const fileDump = "Error - switch /U is combined with /S, /B, /R or /C\n";
    const char* const log = "Error - switch /L is specified twice or more times\n";
    struct Case {
        Args args;
        const char* message;
        bool needsEverySlashRule;  // "/X" is an operand where only exact forms are switches
    };
    const Case cases[] = {
        {{"/B", "/X", "d"}, undefined, true},
        {{"/B", "/R", "/BB", "/L", "/L", "d"}, undefined, true},
        {{"/B", "/R", "d"}, backup, false},
        {{"/c", "/b", "d"}, backup, false},
        {{"/U", "/B", "/R", "d"}, backup, false},
        {{"/U", "/B", "/C", "/L", "/L", "d"}, backup, false},
        {{"/U", "/S", "d"}, fileDump, false},
        {{"/U", "/B", "d"}, fileDump, false},
        {{"/U", "/R", "d"}, fileDump, false},
        {{"/U", "/C", "/L:a.txt", "/L", "d"}, fileDump, false},
        {{"/B", "/L", "/L", "d"}, log, false},
        {{"/L:a.txt", "/R", "/l", "d"}, log, false},
    };
    for (const Case& c : cases) {
        if (c.needsEverySlashRule && platform::ONLY_EXACT_SWITCH_FORMS) continue;
        std::string out = run(c.args);
        EXPECT_EQ(out, test::bannerText() + test::crlf(c.message)) << describe(c.args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(c.args);
        EXPECT_FALSE(exists("a.txt")) << describe(c.args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(c.args);
    }
}

TEST_F(RunFlow, WorkEndsWithOneSummaryAndNoHelp) {
    const std::string dumpBlock = "\r\nDump was done for ";
    const std::string restoreBlock = " named alternate data streams are restored at total ";
    const std::string cleanBlock = " dump files deleted.\r\n";
    test::writeFile(work / "f.txt", "data");
    struct Case {
        Args args;
        std::vector<std::string> blocks;  // the summary blocks, in order
    };
    const Case cases[] = {
        {{"/B", "d", "e"}, {dumpBlock}},
        {{"/E", "/B", "d"}, {dumpBlock}},
        {{"/J", "/R", "d"}, {restoreBlock}},
        {{"/b", "-B"}, {dumpBlock}},  // "-B" is a directory name
        {{"/C", "/R", "d"}, {restoreBlock, cleanBlock}},
        {{"/U", "f.txt"}, {dumpBlock}},
    };
    for (const Case& c : cases) {
        std::string out = run(c.args);
        EXPECT_EQ(out.compare(0, test::bannerText().size(), test::bannerText()), 0)
            << describe(c.args);
        EXPECT_EQ(occurrences(out, ENGLISH_FIRST_LINE), 0u) << describe(c.args);
        EXPECT_EQ(occurrences(out, "For English help"), 0u) << describe(c.args);
        EXPECT_TRUE(test::everyLineEndsInCrLf(out)) << describe(c.args);
        size_t previous = 0;
        for (const std::string& block : c.blocks) {
            EXPECT_EQ(occurrences(out, block), 1u) << describe(c.args) << " " << block;
            size_t at = out.find(block);
            EXPECT_TRUE(at != std::string::npos && at >= previous) << describe(c.args);
            previous = at;
        }
        if (c.blocks[0] != dumpBlock) {
            EXPECT_EQ(occurrences(out, dumpBlock), 0u) << describe(c.args);
        }
    }
}

TEST_F(RunFlow, LogFileHoldsWhatTheConsoleShows) {
    std::string console = run({"/L", "/B", "d"});
    EXPECT_EQ(console.compare(0, test::bannerText().size(), test::bannerText()), 0);
    EXPECT_EQ(test::readFile(work / "qelvor.log"), console);

    // The same run elsewhere, quiet: the log file gets everything and standard output nothing.
    test::makeDirectory(work / "quiet/d");
    {
        test::ScopedCurrentDirectory inQuiet(work / "quiet");
        EXPECT_EQ(run({"/Q", "/L", "/B", "d"}), "");
        EXPECT_EQ(test::readFile(work / "quiet/qelvor.log"), console);
        // Quiet without a log file: nothing anywhere.
        EXPECT_EQ(run({"/Q", "/B", "e"}), "");
    }

    // The help is written to the log file alone as well.
    EXPECT_EQ(run({"/Q", "/L:help.txt"}), "");
    EXPECT_EQ(test::readFile(work / "help.txt"), test::bannerText() + defaultHelp());
}

TEST_F(RunFlow, LogFileNamedAfterColonIsCreatedAnew) {
    test::writeFile(work / "run.txt", std::string(5000, 'x'));
    std::string console = run({"/l:run.txt", "/B", "d"});
    EXPECT_FALSE(console.empty());
    EXPECT_EQ(test::readFile(work / "run.txt"), console);
    EXPECT_FALSE(exists("qelvor.log"));
}

TEST_F(RunFlow, LogFileThatCannotBeCreatedEndsTheRunSilently) {
    for (const Args& args : {Args{"/B", "/L:", "d"}, Args{"/B", "/L:missing/x.log", "d"},
                             Args{"/L:", "/Q", "/B", "d"}}) {
        EXPECT_EQ(run(args), "") << describe(args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(args);
    }
}

}  // namespace
