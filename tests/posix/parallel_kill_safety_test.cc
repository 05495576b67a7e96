// With /MT a killed backup leaves every directory with its previous dump or its complete new
// one, and an interrupt the program sees removes every worker's unfinished new dump.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/xattr.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/child_process.h"
#include "support/pauses.h"
#include "support/random_tree.h"
#include "support/test_support.h"

namespace {

// The root of the tree gets a dump as well, so a full backup leaves DIRECTORIES + 1 = 7 dumps,
// fewer than the eight workers that /MT:8 asks for.
constexpr int DIRECTORIES = 6;
constexpr int FILES_PER_DIRECTORY = 300;
constexpr int KILL_POINTS = 10;
const char NEW_DUMP_NAME[] = "qelvor.shd.new";
const std::vector<std::string> BACKUP = {"/B", "/S", "/MT:8"};

// Two attributes per file that nearly fill what ext4 gives a file, so that writing the dumps
// takes a while.
void buildTree(const std::string& root) {
    for (int d = 0; d < DIRECTORIES; ++d) {
        std::string dir = root + "/dir" + std::to_string(d);
        test::makeDirectory(dir);
        for (int f = 0; f < FILES_PER_DIRECTORY; ++f) {
            std::string path = dir + "/file" + std::to_string(f);
            test::writeFile(path, "data");
            // The first value varies by file and the second by directory; 1800 files with 3600
            // attribute bytes each come to about 6.5 MB.
            std::string a(1900, static_cast<char>('a' + f % 26)), b(1700, static_cast<char>(d));
            ASSERT_EQ(setxattr(path.c_str(), "user.first", a.data(), a.size(), 0), 0);
            ASSERT_EQ(setxattr(path.c_str(), "user.second", b.data(), b.size(), 0), 0);
        }
    }
}

class ParallelKillSafety : public ::testing::Test {
protected:
    void SetUp() override {
        buildTree(tree.path());
        std::vector<std::string> arguments = BACKUP;
        arguments.push_back(tree.path());
        test::ChildOutcome first = test::runProgram(arguments, 120);
        ASSERT_TRUE(first.exited && first.exitCode == 0);
        oldDumps = test::filesNamed(tree.path(), DUMP_FILE_NAME);
        ASSERT_EQ(oldDumps.size(), static_cast<size_t>(DIRECTORIES + 1));
        // One value in each subdirectory shrinks from 1900 bytes to 3, so that the old and the new
        // dump of that directory can be told apart later.
        for (int d = 0; d < DIRECTORIES; ++d) {
            std::string path = tree / ("dir" + std::to_string(d) + "/file0");
            ASSERT_EQ(setxattr(path.c_str(), "user.first", "new", 3, 0), 0);
        }
        auto started = std::chrono::steady_clock::now();
        // This run replaces existing dumps, as every interrupted run does, so its time is the
        // scale for placing the signals and its dumps are the reference for a finished backup.
        test::ChildOutcome second = test::runProgram(arguments, 120);
        duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(second.exited && second.exitCode == 0);
        newDumps = test::filesNamed(tree.path(), DUMP_FILE_NAME);
    }

    void putOldDumpsBack() {
        // The keys are paths below the root with a leading slash. The changed attributes stay as
        // they are, so a backup that completes from here must produce newDumps again.
        for (const auto& dump : oldDumps) test::writeFile(tree.path() + dump.first, dump.second);
    }

    // Starts a backup over the older dumps and sends `signal` after `fraction` of its time.
    test::ChildOutcome interruptedBackup(int signal, double fraction) {
        putOldDumpsBack();
        std::vector<std::string> arguments = BACKUP;
        arguments.push_back(tree.path());
        pid_t child = test::startProgram(arguments);
        // With a duration of 2 s and a fraction of 0.3 the signal goes out after 0.6 s.
        test::sleepFor(duration * fraction);
        // A child that has already ended keeps its process id until waitForChild collects it, so
        // the signal cannot reach some other process.
        kill(child, signal);
        return test::waitForChild(child);
    }

    // How many directories still hold their old dump; fails for a dump that is neither.
    int checkEveryDump(const std::string& where) {
        int old = 0;
        for (const auto& dump : test::filesNamed(tree.path(), DUMP_FILE_NAME)) {
            bool isOld = dump.second == oldDumps[dump.first];
            EXPECT_TRUE(isOld || dump.second == newDumps[dump.first])
                << where << ": " << dump.first << " is cut, " << dump.second.size() << " bytes";
            old += isOld;
        }
        return old;
    }

    test::TempDir tree;
    std::map<std::string, std::string> oldDumps, newDumps;
    double duration = 0;
};

TEST_F(ParallelKillSafety, EveryDirectoryKeepsItsOldDumpOrGetsTheWholeNewOne) {
    int killedWhileWriting = 0;
    // Points 1 to 9 place the kill at 0.1 to 0.9 of a full run. SIGKILL cannot be caught, so the
    // program gets no chance to tidy up and this loop does not look for unfinished new dumps.
    for (int point = 1; point < KILL_POINTS; ++point) {
        std::string where = "SIGKILL at point " + std::to_string(point);
        test::ChildOutcome outcome = interruptedBackup(SIGKILL, 1.0 * point / KILL_POINTS);
        // A run may finish before its signal arrives, but then it must have succeeded.
        ASSERT_TRUE(outcome.signal == SIGKILL || (outcome.exited && outcome.exitCode == 0));
        if (checkEveryDump(where) != 0) ++killedWhileWriting;
    }
    for (int signal : {SIGINT, SIGTERM}) {
        for (int point = 2; point < KILL_POINTS; point += 2) {
            std::string where = "signal " + std::to_string(signal) + " at point " +
                                std::to_string(point);
            // Killed runs can leave unfinished dumps that putOldDumpsBack does not touch. They go
            // first, so that one found after this run was left by this run.
            for (const auto& left : test::filesNamed(tree.path(), NEW_DUMP_NAME)) {
                unlink((tree.path() + left.first).c_str());
            }
            test::ChildOutcome outcome = interruptedBackup(signal, 1.0 * point / KILL_POINTS);
            // An interrupted program has to end by the signal itself; an exit code of its own,
            // other than 0, fails here.
            ASSERT_TRUE(outcome.signal == signal || (outcome.exited && outcome.exitCode == 0));
            if (checkEveryDump(where) != 0) ++killedWhileWriting;
            EXPECT_TRUE(test::filesNamed(tree.path(), NEW_DUMP_NAME).empty())
                << where << ": an unfinished dump was left; backups take " << duration << " s";
        }
    }
    // Nine kills and eight interrupts make 17 runs, and at least four of them must have left an
    // old dump in place.
    EXPECT_GE(killedWhileWriting, 4) << "the kills came too late to prove anything";
}

}  // namespace
