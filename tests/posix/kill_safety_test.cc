// A backup killed at any moment leaves the directory with its previous dump or the complete new
// one, never a cut one, and whatever it was writing is cleared away by the next backup.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "dump/dump_format.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

constexpr int FILE_COUNT = 800;
constexpr int KILL_POINTS = 20;
const char NEW_DUMP_NAME[] = "qelvor.shd.new";

// Deterministic bytes of every value 0 to 255, different per file and attribute.
std::string valueBytes(int file, int attribute, size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = static_cast<uint32_t>(file * 7919 + attribute * 104729 + 1);
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Many files, each with two attributes that together nearly fill what ext4 allows a file
// (one block), so that writing the dump takes a while: about 16 KB of dump per file.
void buildLargeTree(const std::string& dir) {
    for (int i = 0; i < FILE_COUNT; ++i) {
        std::string path = dir + "/file" + std::to_string(i);
        test::writeFile(path, "data");
        std::string a = valueBytes(i, 1, 1900), b = valueBytes(i, 2, 1700);
        ASSERT_EQ(setxattr(path.c_str(), "user.first", a.data(), a.size(), 0), 0) << path;
        ASSERT_EQ(setxattr(path.c_str(), "user.second", b.data(), b.size(), 0), 0) << path;
    }
}

// The whole file in one read (these dumps are tens of megabytes); "" when it is missing.
std::string contentsOf(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(ftell(file)));
    fseek(file, 0, SEEK_SET);
    bytes.resize(fread(&bytes[0], 1, bytes.size(), file));
    fclose(file);
    return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sleepFor(double seconds) {
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - pause.tv_sec) * 1e9);
    nanosleep(&pause, nullptr);
}

// One large tree for the suite, with its older dump, its new one and how long a backup takes.
class KillSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree = new test::TempDir;
        buildLargeTree(tree->path());
        dumpPath = *tree / DUMP_FILE_NAME;
        newDumpPath = *tree / NEW_DUMP_NAME;
        test::ChildOutcome first = test::runProgram({"/B", tree->path()}, 120);
        ASSERT_TRUE(first.exited && first.exitCode == 0);
        oldDump = contentsOf(dumpPath);
        ASSERT_EQ(oldDump.compare(0, DUMP_SIGNATURE_LENGTH, DUMP_SIGNATURE), 0);
        std::string changed = valueBytes(0, 3, 100);
        ASSERT_EQ(setxattr((*tree / "file0").c_str(), "user.first", changed.data(),
                           changed.size(), 0), 0);
        auto started = std::chrono::steady_clock::now();
        test::ChildOutcome second = test::runProgram({"/B", tree->path()}, 120);
        duration = secondsSince(started);
        ASSERT_TRUE(second.exited && second.exitCode == 0);
        newDump = contentsOf(dumpPath);
        ASSERT_NE(newDump, oldDump);
        ASSERT_FALSE(test::fileExists(newDumpPath));
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    // Starts a backup over the older dump and sends `signal` after `fraction` of its time.
    static test::ChildOutcome interruptedBackup(int signal, double fraction) {
        test::writeFile(dumpPath, oldDump);
        pid_t child = test::startProgram({"/B", tree->path()});
        sleepFor(duration * fraction);
        kill(child, signal);
        return test::waitForChild(child);
    }

    static test::TempDir* tree;
    static std::string dumpPath, newDumpPath, oldDump, newDump;
    static double duration;
};

test::TempDir* KillSafety::tree = nullptr;
std::string KillSafety::dumpPath, KillSafety::newDumpPath, KillSafety::oldDump, KillSafety::newDump;
double KillSafety::duration = 0;

TEST_F(KillSafety, AKilledBackupLeavesTheOldDumpOrTheNewOneWhole) {
    int interrupted = 0, leftovers = 0;
    for (int point = 0; point < KILL_POINTS; ++point) {
        // What an earlier kill left stays in place.
        test::ChildOutcome outcome = interruptedBackup(SIGKILL, 1.0 * point / KILL_POINTS);
        ASSERT_TRUE(outcome.signal == SIGKILL || (outcome.exited && outcome.exitCode == 0))
            << "kill point " << point;
        if (outcome.signal == SIGKILL) ++interrupted;

        std::string dump = contentsOf(dumpPath);
        ASSERT_TRUE(dump == oldDump || dump == newDump)
            << "kill point " << point << ": a dump of " << dump.size() << " bytes, neither the old ("
            << oldDump.size() << ") nor the new one (" << newDump.size() << ")";
        if (test::fileExists(newDumpPath)) {
            ++leftovers;
            EXPECT_EQ(dump, oldDump) << "kill point " << point << ": the new dump is in place and "
                                     << "its temporary file as well";
        }
    }
    // Most kills must land while the dump is being written, or the test proved nothing.
    EXPECT_GE(leftovers, KILL_POINTS / 4) << interrupted << " backups killed, " << leftovers
                                          << " of them while writing";

    // The next complete backup puts the new dump in place and leaves no temporary file.
    test::writeFile(dumpPath, oldDump);
    test::ChildOutcome last = test::runProgram({"/B", tree->path()}, 120);
    ASSERT_TRUE(last.exited && last.exitCode == 0);
    EXPECT_EQ(contentsOf(dumpPath), newDump);
    EXPECT_FALSE(test::fileExists(newDumpPath));
}

// An interrupt the program can see (Ctrl+C, a terminal closed, kill's default signal) removes
// the unfinished new dump before the program ends by it: the old dump stays, nothing is left.
TEST_F(KillSafety, AnInterruptedBackupLeavesNoUnfinishedDump) {
    int interruptedWhileWriting = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int point = 1; point < KILL_POINTS; point += 3) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << ", point " << point);
            if (test::fileExists(newDumpPath)) unlink(newDumpPath.c_str());
            test::ChildOutcome outcome = interruptedBackup(signal, 1.0 * point / KILL_POINTS);
            ASSERT_TRUE(outcome.signal == signal || (outcome.exited && outcome.exitCode == 0))
                << "exited " << outcome.exited << " code " << outcome.exitCode << " signal "
                << outcome.signal;
            std::string dump = contentsOf(dumpPath);
            EXPECT_TRUE(dump == oldDump || dump == newDump) << dump.size() << " bytes";
            EXPECT_FALSE(test::fileExists(newDumpPath))
                << "an unfinished dump was left; exited " << outcome.exited << " code "
                << outcome.exitCode << " signal " << outcome.signal << ", backups take "
                << duration << " s";
            if (outcome.signal == signal && dump == oldDump) ++interruptedWhileWriting;
        }
    }
    EXPECT_GE(interruptedWhileWriting, 3) << "the interrupts came too late to prove anything";
}
}  // namespace
