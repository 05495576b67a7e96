// Replays every input of the fuzz corpus and every input that once failed a fuzz target through
// the targets' own harnesses, so the normal and the sanitizer runs check them on every build.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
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
    for (const std::string& input : inputs) {
        std::string bytes = test::readFile(input);
        EXPECT_EQ(harness.run(bytesOf(bytes), bytes.size()), "") << input;
        restoredSomething = restoredSomething ||
                            harness.lastOutput().find("* restoring streams ...") != std::string::npos;
        for (const char* code : {"error 3054 at : ", "error 3064 at : ", "error 3065 at : "}) {
            deepLimitReached = deepLimitReached ||
                               harness.lastDeepOutput().find(code) != std::string::npos;
        }
    }
    // The corpus reaches the writing of streams, not only the reading of lines.
    EXPECT_TRUE(restoredSomething);
    // In the deep directory it reaches the limits of the restore's wide path.
    EXPECT_TRUE(deepLimitReached);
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

// The harness itself: a run that changes something outside its scratch directory is caught.
TEST(FuzzRegression, SentinelNoticesAChangeOutside) {
    fuzzing::SentinelWorld world("qelvor-sentinel-test");
    EXPECT_EQ(world.changesOutside(), "");
    test::writeFile(world.base() + "/stray.txt", "x");
    EXPECT_NE(world.changesOutside().find("stray.txt"), std::string::npos);
    world.record();
    ASSERT_EQ(setxattr(world.outsideFile().c_str(), "user.keep", "y", 1, 0), 0);
    EXPECT_NE(world.changesOutside().find("target.txt"), std::string::npos);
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fuzzing::staysInside(c.arguments), c.inside) << testing::PrintToString(c.arguments);
    }
    std::string nulSeparated("/B\0dir\0", 7);
    EXPECT_EQ(fuzzing::argumentsOf(bytesOf(nulSeparated), nulSeparated.size()),
              (std::vector<std::string>{"/B", "dir", ""}));
}

}  // namespace
