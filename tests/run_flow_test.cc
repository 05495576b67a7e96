// The run from the command line to the summary, in this process, in a scratch current directory.
// The operations themselves are tested elsewhere; these tests look only at what the run flow
// decides: banner, help, switch errors, which outputs are attached, and the one summary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/system_names.h"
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

const std::string ENGLISH_FIRST_LINE = test::consoleText(
    "QELVOR is a utility program dealing with named alternate data streams that\n");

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

    // Runs `args` in this process; the output, after checking the exit status (unless it is
    // ANY_STATUS).
    static constexpr int ANY_STATUS = -1;
    static std::string run(const Args& args, int status = 0) {
        test::RunResult result = test::runInProcess(args);
        if (status != ANY_STATUS) {
            EXPECT_EQ(result.exitCode, status) << describe(args);
        }
        return result.output;
    }
    static bool systemJapanese() { return platform::systemFileSystem().systemLanguage() == 0x0411; }
    static std::string defaultHelp() { return test::helpText(systemJapanese(), systemJapanese()); }
    bool exists(const std::string& name) const { return test::fileExists(work / name); }
};

TEST_F(RunFlow, NoArgumentsPrintBannerThenHelp) {
    std::string out = run({});
    EXPECT_EQ(out, test::bannerText() + defaultHelp());
    EXPECT_TRUE(test::everyLineEndsAsTheConsoleDoes(out));
    if (!systemJapanese()) {
        EXPECT_EQ(out.find(ENGLISH_FIRST_LINE), test::bannerText().size());
        EXPECT_EQ(occurrences(out, "For Japanese help"), 0u);
    }
}

// Help asked for is an answer (status 0); a command line that asked for work and gets the help
// instead did nothing it meant (status 2).
TEST_F(RunFlow, HelpInsteadOfWork) {
    struct Case {
        Args args;
        bool english;
        int status;
    };
    const Case cases[] = {
        {{"/?", "/B", "d"}, false, 0},
        {{"/J"}, false, 0},
        {{"/E"}, true, 0},
        {{"/L", "/L", "d"}, false, 2},  // no operation switch: the help, not the /L error
        {{"/S", "/H", "/D", "/K", "d"}, false, 2},
        {{"/X", "d"}, false, 2},  // only where "/X" is a path (ONLY_EXACT_SWITCH_FORMS)
        {{"/E", "d"}, true, 2},
        {{"d"}, false, 2},
        {{"/B"}, false, 2},
    };
    for (const Case& c : cases) {
        if (c.args == Args{"/X", "d"} && !platform::ONLY_EXACT_SWITCH_FORMS) continue;
        if (c.args == Args{"/J"}) {
            std::string out = run(c.args, c.status);
            EXPECT_EQ(out, test::bannerText() + test::helpText(true, systemJapanese()));
            continue;
        }
        std::string out = run(c.args, c.status);
        std::string help = c.english ? test::helpText(false, systemJapanese()) : defaultHelp();
        EXPECT_EQ(out, test::bannerText() + help) << describe(c.args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(c.args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(c.args);
    }
}

TEST_F(RunFlow, SwitchErrorsInPriorityOrder) {
    const char* const backup = "Error - switch /B is combined with /R or /C\n";
    const char* const fileDump = "Error - switch /U is combined with /S, /B, /R or /C\n";
    const char* const log = "Error - switch /L is specified twice or more times\n";
    struct Case {
        Args args;
        const char* message;
        bool needsEverySlashRule;  // "/X" is an operand where only exact forms are switches
    };
    const Case cases[] = {
        {{"/B", "/Z", "d"}, "Error - undefined switch specified: /Z\n", true},
        {{"/B", "/X", "d"}, "Error - switch /X lacks its value: /X:PAT\n", true},
        {{"/B", "/R", "/BB", "/L", "/L", "d"}, "Error - undefined switch specified: /BB\n", true},
        // A switch that cannot be read is named before the help would be shown instead.
        {{"/Z", "d"}, "Error - undefined switch specified: /Z\n", true},
        {{"/MT:0", "d"}, "Error - switch /MT:0 needs a number of directories from 1 to 64\n",
         false},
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
        std::string out = run(c.args, 2);
        EXPECT_EQ(out, test::bannerText() + test::consoleText(c.message)) << describe(c.args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(c.args);
        EXPECT_FALSE(exists("a.txt")) << describe(c.args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(c.args);
    }
}

TEST_F(RunFlow, WorkEndsWithOneSummaryAndNoHelp) {
    const std::string dumpBlock = test::consoleText("\nDump was done for ");
    const std::string restoreBlock = " named alternate data streams are restored at total ";
    const std::string cleanBlock = test::consoleText(" dump files deleted.\n");
    test::writeFile(work / "f.txt", "data");
    struct Case {
        Args args;
        std::vector<std::string> blocks;  // the summary blocks, in order
        int status;                       // 1 where a directory does not exist
    };
    const Case cases[] = {
        {{"/B", "d", "e"}, {dumpBlock}, 0},
        {{"/E", "/B", "d"}, {dumpBlock}, 0},
        {{"/J", "/R", "d"}, {restoreBlock}, 0},  // the dump of the first case
        {{"/b", "--", "-B"}, {dumpBlock}, 1},  // after "--", "-B" is a directory name
        {{"/C", "/R", "d"}, {restoreBlock, cleanBlock}, 0},
        // Wine has no backup interface: there the record ends with an error.
        {{"/U", "f.txt"}, {dumpBlock}, ANY_STATUS},
    };
    for (const Case& c : cases) {
        std::string out = run(c.args, c.status);
        EXPECT_EQ(out.compare(0, test::bannerText().size(), test::bannerText()), 0)
            << describe(c.args);
        EXPECT_EQ(occurrences(out, ENGLISH_FIRST_LINE), 0u) << describe(c.args);
        EXPECT_EQ(occurrences(out, "For English help"), 0u) << describe(c.args);
        EXPECT_TRUE(test::everyLineEndsAsTheConsoleDoes(out)) << describe(c.args);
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
        EXPECT_EQ(run({"/Q", "/B", "e"}, 1), "");  // there is no "e" here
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
        EXPECT_EQ(run(args, 1), "") << describe(args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(args);
    }
}

// ---- GNU-style options ---------------------------------------------------------------------

// A run of `args` in a scratch directory of its own, laid out the same way each time: "d" with a
// file and a dump of it, "e" empty, "f.txt". What it printed, its status and its log "twin.log".
struct TwinRun {
    test::RunResult result;
    std::string log;
};

TwinRun runInFreshScratch(const Args& args) {
    test::TempDir scratch;
    test::ScopedCurrentDirectory inScratch(scratch.path());
    test::makeDirectory(scratch / "d");
    test::makeDirectory(scratch / "e");
    test::writeFile(scratch / "d/g.txt", "data");
    test::writeFile(scratch / "f.txt", "data");
    // The same time each time, since /U prints it.
    std::filesystem::last_write_time(scratch / "f.txt",
                                     std::filesystem::file_time_type(std::chrono::hours(400000)));
    test::runInProcess({"/Q", "/B", "d"});
    TwinRun run{test::runInProcess(args), ""};
    run.log = test::readFile(scratch / "twin.log");
    return run;
}

TEST_F(RunFlow, EachGnuSpellingPrintsWhatItsSlashTwinPrints) {
    struct Twin {
        Args gnu;
        Args slash;
    };
    const Twin twins[] = {
        {{"-b", "d"}, {"/B", "d"}},
        {{"--backup", "d", "e"}, {"/B", "d", "e"}},
        {{"-bsH", "d"}, {"/B", "/S", "/H", "d"}},
        {{"d", "--directories", "-k", "-b"}, {"/D", "/K", "/B", "d"}},
        {{"-r", "d"}, {"/R", "d"}},
        {{"--restore", "--clean", "d"}, {"/R", "/C", "d"}},
        {{"-rc", "d"}, {"/r", "/c", "d"}},
        {{"--clean", "d"}, {"/C", "d"}},
        {{"--verify", "d"}, {"/V", "d"}},
        {{"--verify", "--recursive", "e"}, {"/V", "/S", "e"}},
        {{"-u", "f.txt"}, {"/U", "f.txt"}},
        {{"--record", "f.txt"}, {"/U", "f.txt"}},
        {{"-q", "-b", "d"}, {"/Q", "/B", "d"}},
        {{"--quiet", "--log=twin.log", "-b", "d"}, {"/Q", "/L:twin.log", "/B", "d"}},
        {{"-ltwin.log", "-b", "d"}, {"/L:twin.log", "/B", "d"}},
        {{"-bsj4", "d"}, {"/B", "/S", "/MT:4", "d"}},
        {{"--jobs", "-s", "-b", "d"}, {"/MT", "/S", "/B", "d"}},
        {{"--jobs=2", "-sb", "d"}, {"/MT:2", "/S", "/B", "d"}},
        {{"-h"}, {"/?"}},
        {{"--help", "--japanese"}, {"/?", "/J"}},
        {{"--english", "-h"}, {"/E", "/?"}},
        // The same refusals and the same help instead of work.
        {{"-b", "-r", "d"}, {"/B", "/R", "d"}},
        {{"-u", "-s", "f.txt"}, {"/U", "/S", "f.txt"}},
        {{"--log", "-l", "-b", "d"}, {"/L", "/L", "/B", "d"}},
        {{"--verify", "-c", "d"}, {"/V", "/C", "d"}},
        {{"-b"}, {"/B"}},
        {{"-s", "d"}, {"/S", "d"}},
        // "--" ends the options; a word after -l is an operand.
        {{"-b", "--", "d"}, {"/B", "d"}},
        {{"-l", "e", "-b", "d"}, {"/L", "/B", "e", "d"}},
    };
    for (const Twin& twin : twins) {
        TwinRun gnu = runInFreshScratch(twin.gnu);
        TwinRun slash = runInFreshScratch(twin.slash);
        EXPECT_EQ(gnu.result.output, slash.result.output) << describe(twin.gnu);
        EXPECT_EQ(gnu.result.exitCode, slash.result.exitCode) << describe(twin.gnu);
        EXPECT_EQ(gnu.result.errors, slash.result.errors) << describe(twin.gnu);
        EXPECT_EQ(gnu.log, slash.log) << describe(twin.gnu);
        EXPECT_FALSE(gnu.result.output.empty() && gnu.log.empty() && twin.gnu[0] != "-q")
            << describe(twin.gnu);
    }
}

// An option that cannot be read: one line on standard error naming it and pointing to --help,
// nothing on standard output, no log, no work, status 2.
TEST_F(RunFlow, AGnuOptionThatCannotBeReadIsRefusedOnStandardErrorAlone) {
    struct Case {
        Args args;
        const char* reason;
    };
    const Case cases[] = {
        {{"-B", "d"}, "unknown option -B"},
        {{"-bsX", "d"}, "unknown option -X in -bsX"},
        {{"--frobnicate", "-b", "d"}, "unknown option --frobnicate"},
        {{"--back", "d"}, "unknown option --back"},
        {{"--backup=x", "d"}, "option --backup=x: --backup takes no value"},
        {{"--jobs=", "-sb", "d"}, "option --jobs= lacks its value: --jobs=N"},
        {{"--log=", "-b", "d"}, "option --log= lacks its value: --log=FILE"},
        {{"--include", "-b", "d"}, "option --include lacks its value: --include=PAT"},
        {{"--exclude=", "-b", "d"}, "option --exclude= has an empty pattern: --exclude=PAT"},
        {{"-j0", "-sb", "d"}, "option -j0 needs a number of directories from 1 to 64"},
        {{"--jobs=x", "-sb", "d"}, "option --jobs=x needs a number of directories from 1 to 64"},
        {{"/L", "-q", "-Q", "-b", "d"}, "unknown option -Q"},
    };
    for (const Case& c : cases) {
        test::RunResult result = test::runInProcess(c.args);
        EXPECT_EQ(result.exitCode, 2) << describe(c.args);
        EXPECT_EQ(result.output, "") << describe(c.args);
        EXPECT_EQ(result.errors,
                  test::consoleText(std::string("qelvor: ") + c.reason + " (see qelvor --help)\n"))
            << describe(c.args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(c.args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(c.args);
    }
}

// An argument the system gave in a form that has no UTF-8 (a lone surrogate on Windows) is
// refused as an unreadable option is, whatever else the command line holds: it could name
// another file, or be the option that was meant.
TEST_F(RunFlow, AnUnreadableArgumentRefusesTheCommandLineOnStandardErrorAlone) {
    const Args cases[] = {
        {"/B", "d",
         "a\xEF\xBF\xBD"
         "b"},
        {"/L", "/B", "d",
         "a\xEF\xBF\xBD"
         "b"},
        {"--help", "d",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Args& args : cases) {
        int position = static_cast<int>(args.size());
        test::RunResult result = test::runInProcess(args, platform::systemFileSystem(), position);
        EXPECT_EQ(result.exitCode, 2) << describe(args);
        EXPECT_EQ(result.output, "") << describe(args);
        EXPECT_EQ(result.errors,
                  test::consoleText("qelvor: argument " + std::to_string(position) +
                                    " is not valid Unicode (it holds a lone surrogate, shown as "
                                    "U+FFFD) and cannot be read: a\xEF\xBF\xBD"
                                    "b (see qelvor "
                                    "--help)\n"))
            << describe(args);
        EXPECT_FALSE(exists("qelvor.log")) << describe(args);
        EXPECT_FALSE(exists("d/qelvor.shd")) << describe(args);
    }
}

TEST_F(RunFlow, HelpAndVersionAreAnsweredWhereverTheyStand) {
    for (const Args& args : {Args{"-b", "d", "--help"}, Args{"--frob", "-h"}, Args{"d", "/?"}}) {
        test::RunResult result = test::runInProcess(args);
        EXPECT_EQ(result.exitCode, 0) << describe(args);
        EXPECT_EQ(result.output, test::bannerText() + defaultHelp()) << describe(args);
        EXPECT_EQ(result.errors, "") << describe(args);
    }
    for (const Args& args : {Args{"--version"}, Args{"-b", "--version", "d"},
                             Args{"--version", "--frob", "-h"}}) {
        test::RunResult result = test::runInProcess(args);
        EXPECT_EQ(result.exitCode, 0) << describe(args);
        EXPECT_EQ(result.output + test::consoleText("\n"), test::bannerText()) << describe(args);
    }
    EXPECT_FALSE(exists("d/qelvor.shd"));
    // After "--", --help is a directory name.
    test::RunResult operand = test::runInProcess({"-b", "--", "--help"});
    EXPECT_EQ(operand.exitCode, 1);
    EXPECT_NE(operand.output.find(test::consoleText("--help\n")), std::string::npos);
}

// A command line that is refused says why on standard error where standard output does not:
// always for the help instead of work, with /Q for a switch error.
TEST_F(RunFlow, ARefusedCommandLineSaysWhyOnStandardError) {
    struct Case {
        Args args;
        std::string output;
        const char* reason;
    };
    const std::string help = test::bannerText() + defaultHelp();
    const Case cases[] = {
        {{"d"}, help, "no operation was given: one of /B, /R, /C, /V and /U"},
        {{"--hidden", "d", "e"}, help, "no operation was given: one of /B, /R, /C, /V and /U"},
        {{"/B"}, help, "no directory was given"},
        {{"-u"}, help, "no file was given"},
        {{"/Q", "/B", "/R", "d"}, "", "switch /B is combined with /R or /C"},
        {{"-q", "-b", "-r", "d"}, "", "switch /B is combined with /R or /C"},
        {{"/Q", "/MT:0", "/S", "/B", "d"}, "", "switch /MT:0 needs a number of directories from 1 to 64"},
    };
    for (const Case& c : cases) {
        test::RunResult result = test::runInProcess(c.args);
        EXPECT_EQ(result.exitCode, 2) << describe(c.args);
        EXPECT_EQ(result.output, c.output) << describe(c.args);
        EXPECT_EQ(result.errors,
                  test::consoleText(std::string("qelvor: ") + c.reason + " (see qelvor --help)\n"))
            << describe(c.args);
    }
    // Without /Q a switch error is on standard output, as it has always been, and only there.
    test::RunResult shown = test::runInProcess({"/B", "/R", "d"});
    EXPECT_EQ(shown.output,
              test::bannerText() + test::consoleText("Error - switch /B is combined with /R or /C\n"));
    EXPECT_EQ(shown.errors, "");
    // Help that was asked for is no refusal.
    EXPECT_EQ(test::runInProcess({"/J"}).errors, "");
}

// An empty pattern is refused as a switch error naming the switch, and nothing is done.
TEST_F(RunFlow, EmptyPatternIsASwitchError) {
    test::RunResult empty = test::runInProcess({"/B", "/X:", "d"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.output,
              test::bannerText() +
                  test::consoleText("Error - switch /X: has an empty pattern: /X:PAT\n"));
    EXPECT_FALSE(exists("d/qelvor.shd"));
}

}  // namespace
