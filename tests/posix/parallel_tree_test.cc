// /MT changes how long a run takes and nothing else: on two copies of one random tree, a run on
// one thread and a run with n workers print the same console text and log, write the same dumps,
// restore the same attributes and times, clean the same dumps away and end with the same status.
// Failing entries and unlistable directories come from the layer's faults (the tests run as
// root); one case has a real denial, with the program run as an ordinary user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/child_process.h"
#include "support/faulty_file_system.h"
#include "support/random_tree.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t SEED = 20261222;
const char NEW_DUMP_NAME[] = "qelvor.shd.new";

struct Outcome {
    int exitCode;
    std::string console;
    std::string log;
};

// One run in this process, its log next to the tree; paths of `tree` read as "<tree>".
Outcome runOn(const std::string& tree, std::vector<std::string> switches,
              platform::FileSystem& files) {
    std::string log = tree + ".log";
    switches.push_back("/L:" + log);
    switches.push_back(tree);
    test::RunResult result = test::runInProcess(switches, files);
    Outcome outcome{result.exitCode, test::replaceAll(result.output, tree, "<tree>"),
                    test::replaceAll(test::readFile(log), tree, "<tree>")};
    unlink(log.c_str());
    return outcome;
}

void expectSameOutcome(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(one.exitCode, many.exitCode);
    EXPECT_EQ(one.console, many.console);
    EXPECT_EQ(one.log, many.log);
}

void removeEveryUserAttribute(const std::string& root) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink()) test::removeUserAttributes(entry.path().string());
    }
}

// The faults that every run of a case meets alike: entries that cannot be read or opened, and
// directories that can be listed neither by the walk nor by their own backup.
void armFailingEntries(test::FaultyFileSystem& files) {
    using test::FaultRule;
    using test::Operation;
    files.clearRules();
    files.addRule(FaultRule(Operation::EntryStreamsRead)
                      .forPath(test::FAILING_READ_PART)
                      .failingWith(ERROR_READ_FAULT));
    for (Operation open :
         {Operation::OpenEntryStreams, Operation::Examine, Operation::OpenStreamForWriting}) {
        files.addRule(FaultRule(open).forPath(test::FAILING_OPEN_PART));
    }
    files.addRule(FaultRule(Operation::Search).forPath(test::UNLISTABLE_PART));
}

class ParallelRuns : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        one = base / "one";
        many = base / "many";
        for (const std::string& tree : {one, many}) {
            test::makeDirectory(tree);
            test::buildRandomTree(tree, SEED);
        }
        workers = "/MT:" + std::to_string(GetParam());
    }
    void TearDown() override { files.clearRules(); }

    // The same operation on both trees, one thread against the workers.
    void expectSameRun(const std::vector<std::string>& switches) {
        Outcome single = runOn(one, switches, files);
        std::vector<std::string> parallel = switches;
        parallel.push_back(workers);
        Outcome multiple = runOn(many, parallel, files);
        expectSameOutcome(single, multiple);
        lastSingle = single;
    }

    void expectSameFiles(const std::string& name) {
        EXPECT_EQ(test::filesNamed(one, name), test::filesNamed(many, name)) << name;
    }

    test::TempDir base;
    test::FaultyFileSystem files{platform::systemFileSystem()};
    std::string one, many, workers;
    Outcome lastSingle;
};

TEST_P(ParallelRuns, BackupRestoreAndCleanAreThoseOfOneThread) {
    armFailingEntries(files);
    expectSameRun({"/B", "/S", "/H", "/D"});
    // The case proves something only when the tree held what it is meant to.
    EXPECT_NE(lastSingle.console.find("access denied: "), std::string::npos);
    EXPECT_NE(lastSingle.console.find("error 2001 at : "), std::string::npos);
    EXPECT_NE(lastSingle.console.find("- errors detected in "), std::string::npos);
    EXPECT_EQ(lastSingle.exitCode, 1);
    expectSameFiles(DUMP_FILE_NAME);
    EXPECT_GT(test::filesNamed(one, DUMP_FILE_NAME).size(), 10u);
    EXPECT_TRUE(test::filesNamed(many, NEW_DUMP_NAME).empty());

    // Every attribute goes, the times return to what they were, and the restore brings back
    // the same attributes on both trees.
    for (const std::string& tree : {one, many}) {
        removeEveryUserAttribute(tree);
        test::setFixedTimes(tree);
    }
    expectSameRun({"/R", "/S", "/H", "/D"});
    std::map<std::string, std::string> restored = test::restoredState(one);
    EXPECT_EQ(restored, test::restoredState(many));
    size_t withAttributes = 0;
    for (const auto& entry : restored) withAttributes += entry.second.find(" user.") != std::string::npos;
    EXPECT_GT(withAttributes, 20u);

    expectSameRun({"/C", "/S", "/H"});
    expectSameFiles(DUMP_FILE_NAME);
}

// A listing that breaks off ends the walk while directories are still being worked on: the
// walk's error line follows every directory handed out before it.
TEST_P(ParallelRuns, AWalkThatBreaksOffEndsAsOnOneThread) {
    armFailingEntries(files);
    files.addRule(test::FaultRule(test::Operation::ListingNext)
                      .forPath("/large")
                      .onCall(2)
                      .andLater()
                      .countingEachObject());
    expectSameRun({"/B", "/S", "/H"});
    EXPECT_NE(lastSingle.console.find("is encountered in directory traversing"), std::string::npos);
    expectSameFiles(DUMP_FILE_NAME);
}

// Directories that their owner may not list, and a file it may not read: real denials.
TEST_P(ParallelRuns, RealDenialsOfAnOrdinaryUserAreReportedAsOnOneThread) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the trees to an ordinary user";
    const uid_t nobody = 65534;
    ASSERT_EQ(chown(base.path().c_str(), nobody, nobody), 0);
    std::vector<std::string> outputs;
    for (const std::string& tree : {one, many}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
            lchown(entry.path().c_str(), nobody, nobody);
        }
        ASSERT_EQ(chown(tree.c_str(), nobody, nobody), 0);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(test::UNLISTABLE_PART, 0) == 0) chmod(entry.path().c_str(), 0);
            if (name.rfind(test::FAILING_OPEN_PART, 0) == 0) chmod(entry.path().c_str(), 0);
        }
        std::string output = base / (tree == one ? "one.txt" : "many.txt");
        std::vector<std::string> arguments{"/B", "/S", "/H", "/D", tree};
        if (tree == many) arguments.push_back(workers);
        EXPECT_EQ(test::runProgramAsUser(nobody, arguments, output), 1);
        outputs.push_back(test::replaceAll(test::readFile(output), tree, "<tree>"));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0].find("access denied: "), std::string::npos);
    expectSameFiles(DUMP_FILE_NAME);
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelRuns, ::testing::Values(1, 2, 8, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "MT" + std::to_string(info.param);
                         });

}  // namespace
