// Replays every input of the fuzz corpus and every input that once failed a fuzz target through
// the targets' own harnesses, so the normal and the sanitizer runs check them on every build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/command_line_harness.h"
#include "fuzz/dump_reader_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputsOf(const std::string& target) {
    std::vector<std::string> files;
    for (const char* folder : {"corpus", "regressions"}) {
        fs::path dir = fs::path(QELVOR_SOURCE_DIR) / "tests" / "fuzz" / folder / target;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(FuzzRegression, DumpReaderInputsStayInTheirDirectory) {
    std::vector<std::string> inputs = inputsOf("dump_reader");
    ASSERT_FALSE(inputs.empty()) << "no corpus for the dump reader";
    fuzzing::DumpReaderHarness harness;
    bool restoredSomething = false, deepLimitReached = false;
    std::string allOutput;
    for (const std::string& input : inputs) {
        std::string bytes = test::readFile(input);
        EXPECT_EQ(harness.run(bytesOf(bytes), bytes.size()), "") << input;
        restoredSomething = restoredSomething ||
                            harness.lastOutput().find("* restoring streams ...") != std::string::npos;
        for (const char* code : {"error 3054 at : ", "error 3064 at : ", "error 3065 at : "}) {
            deepLimitReached = deepLimitReached ||
                               harness.lastDeepOutput().find(code) != std::string::npos;
        }
        allOutput += harness.lastOutput();
    }
    // The corpus reaches the writing of streams, not only the reading of lines.
    EXPECT_TRUE(restoredSomething);
    // In the deep directory it reaches the limits of the restore's wide path.
    EXPECT_TRUE(deepLimitReached);
    // It reaches the failures that end one record only: a file that does not exist, a data
    // block of another size than its header's, a value the file system refuses.
    EXPECT_NE(allOutput.find("error 3055 at : gone.txt\n"), std::string::npos);
    EXPECT_NE(allOutput.find("error 3062 at : notes.txt:short\n"), std::string::npos);
    EXPECT_NE(allOutput.find("error 3062 at : 10:30.txt:long\n"), std::string::npos);
    EXPECT_NE(allOutput.find("error 3060 at : notes.txt:big\n"), std::string::npos);
}

// Each run starts from the same scratch directories: what a run changed there is laid out
// again before the next one, and only that.
TEST(FuzzRegression, DumpReaderScratchIsLaidOutAgainAfterARun) {
    fuzzing::DumpReaderHarness harness;
    std::string restore =
        "\r\n<notes.txt>\r\n"
        "@ 04 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00\r\n@ 10 00 00 00\r\n"
        "$ 3a 00 61 00 3a 00 24 00 44 00 41 00 54 00 41 00\r\n% 68 69\r\n#\r\n";
    ASSERT_EQ(harness.run(bytesOf(restore), restore.size()), "");
    ASSERT_NE(harness.lastOutput().find("* restoring streams ..."), std::string::npos)
        << harness.lastOutput();
    const std::string notes = harness.world().scratch() + "/notes.txt";
    EXPECT_EQ(getxattr(notes.c_str(), "user.a", nullptr, 0), 2);

    // Changes by hand, in both directories, of the kinds a faulty restore could make.
    for (const std::string& dir : {harness.world().scratch(), harness.world().deepScratch()}) {
        test::writeFile(dir + "/stray.txt", "x");
        ASSERT_EQ(setxattr((dir + "/sub/inner.txt").c_str(), "user.x", "1", 1, 0), 0);
        ASSERT_EQ(chmod((dir + "/10:30.txt").c_str(), 0444), 0);
        ASSERT_EQ(unlink((dir + "/pipe").c_str()), 0);
        test::writeFile(dir + "/pipe", "");
    }
    std::string nothing = "\r\n";
    ASSERT_EQ(harness.run(bytesOf(nothing), nothing.size()), "");
    EXPECT_GT(harness.lastRepairs(), 0);
    for (const std::string& dir : {harness.world().scratch(), harness.world().deepScratch()}) {
        struct stat info;
        EXPECT_NE(lstat((dir + "/stray.txt").c_str(), &info), 0) << dir;
        EXPECT_EQ(listxattr((dir + "/sub/inner.txt").c_str(), nullptr, 0), 0) << dir;
        ASSERT_EQ(lstat((dir + "/10:30.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << dir;
        ASSERT_EQ(lstat((dir + "/pipe").c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << dir;
    }
    char value[16];
    EXPECT_EQ(getxattr(notes.c_str(), "user.a", value, sizeof value), -1);
    EXPECT_EQ(getxattr(notes.c_str(), "user.tag", value, sizeof value), 3);

    // A run that changed nothing leaves nothing to lay out.
    ASSERT_EQ(harness.run(bytesOf(nothing), nothing.size()), "");
    EXPECT_EQ(harness.lastRepairs(), 0);
}

TEST(FuzzRegression, CommandLineInputsStayInTheirDirectory) {
    std::vector<std::string> inputs = inputsOf("command_line");
    ASSERT_FALSE(inputs.empty()) << "no corpus for the command line";
    fuzzing::CommandLineHarness harness;
    for (const std::string& input : inputs) {
        std::string bytes = test::readFile(input);
        bool refused = false;
        EXPECT_EQ(harness.run(bytesOf(bytes), bytes.size(), &refused), "") << input;
    }
}

// The command-line harness really runs the program, in its scratch directory.
TEST(FuzzRegression, CommandLineHarnessRunsInItsScratchDirectory) {
    fuzzing::CommandLineHarness harness;
    std::string backup("/B\0dir", 6);
    EXPECT_EQ(harness.run(bytesOf(backup), backup.size()), "");
    std::string dump = test::readFile(harness.world().scratch() + "/dir/qelvor.shd");
    EXPECT_NE(dump.find("<b.txt>"), std::string::npos) << dump;

    std::string logged("/L:run.log\0/R\0dir", 18);
    EXPECT_EQ(harness.run(bytesOf(logged), logged.size()), "");
    EXPECT_NE(test::readFile(harness.world().scratch() + "/run.log").find("dir\n"),
              std::string::npos);
}

// The harness itself: a run that changes something outside its scratch directories is caught,
// each change right after the state was taken, as a run would make it. (The names looked for in
// shared places, such as a log beside base, are left out: writing one there would fail every
// harness that runs at the same time, a fuzz campaign's included.)
TEST(FuzzRegression, SentinelNoticesAChangeOutside) {
    fuzzing::SentinelWorld world("qelvor-sentinel-test");
    const std::string base = world.base();
    const std::string deepParent = fs::path(world.deepScratch()).parent_path().string();
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string named;  // a name the report must hold
    };
    const Change changes[] = {
        {"a file next to the scratch directory", [&] { test::writeFile(base + "/stray.txt", "x"); },
         "stray.txt"},
        {"a file next to the deep scratch directory",
         [&] { test::writeFile(deepParent + "/stray.txt", "x"); }, "stray.txt"},
        {"a file in a directory outside",
         [&] { test::writeFile(base + "/outside/dir/made-by-restore", ""); }, "made-by-restore"},
        {"an attribute value changed",
         [&] { ASSERT_EQ(setxattr(world.outsideFile().c_str(), "user.keep", "y", 1, 0), 0); },
         "target.txt"},
        {"an attribute added to a directory",
         [&] { ASSERT_EQ(setxattr((base + "/outside").c_str(), "user.new", "", 0, 0), 0); },
         "outside"},
        {"an attribute of the deep neighbour removed",
         [&] { ASSERT_EQ(removexattr(world.deepNeighbour().c_str(), "user.n"), 0); },
         "neighbour.txt"},
        {"content rewritten at the same size",
         [&] { test::writeFile(base + "/neighbour.txt", "NEIGHBOUR\n"); }, "neighbour.txt"},
        {"a mode changed", [&] { ASSERT_EQ(chmod((base + "/qelvor.shd").c_str(), 0600), 0); },
         "qelvor.shd"},
    };
    EXPECT_EQ(world.changesOutside(), "");
    for (const Change& change : changes) {
        world.record();
        change.make();
        std::string report = world.changesOutside();
        EXPECT_NE(report.find(change.named), std::string::npos) << change.what << ":\n" << report;
    }
}

TEST(FuzzRegression, ArgumentsThatLeaveTheScratchDirectoryAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        bool inside;
    };
    const Case cases[] = {
        {{"/B", "dir"}, true},
        {{"/b", "/s", "", "dir/deep"}, true},
        {{"/L:run.log", "/R", "dir"}, true},
        {{"/B", "/"}, false},
        {{"/B", "/tmp"}, false},
        {{"/B", "/X"}, false},
        {{"/B", "/BB"}, false},
        {{"/R", "../x"}, false},
        {{"/R", "dir/../.."}, false},
        {{"/L:/etc/x", "/B", "dir"}, false},
        {{"/L:../x", "/B", "dir"}, false},
        // The GNU-style log file is held to the same rule as /L:'s.
        {{"--log=run.log", "-b", "dir"}, true},
        {{"-lrun.log", "-bs", "dir"}, true},
        {{"-l", "-b", "dir"}, true},
        {{"--log=/etc/x", "-b", "dir"}, false},
        {{"--log=../x", "-b", "dir"}, false},
        {{"-l/etc/x", "-b", "dir"}, false},
        {{"-bsl/etc/x", "dir"}, false},
        {{"-sj4l/etc/x", "dir"}, true},  // "4l/etc/x" is -j's count, refused by the program
        // After "--" every argument is an operand: "/B" is the directory /B.
        {{"-b", "--", "/B"}, false},
        {{"-b", "--", "-odd", "dir"}, true},
        // The name patterns are switches, never paths.
        {{"/B", "/X:/etc/*", "/I:", "/xd:..", "dir"}, true},
        {{"/B", "/I", "dir"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fuzzing::staysInside(c.arguments), c.inside) << testing::PrintToString(c.arguments);
    }
    std::string nulSeparated("/B\0dir\0", 7);
    EXPECT_EQ(fuzzing::argumentsOf(bytesOf(nulSeparated), nulSeparated.size()),
              (std::vector<std::string>{"/B", "dir", ""}));
}

}  // namespace
