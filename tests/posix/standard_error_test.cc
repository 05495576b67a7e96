// Standard error where a script looks: with /Q every error line reaches standard error, naming
// its directory, in walk order with /MT, and /V's differences do not; a log file that cannot be
// created is named there with the reason; without /Q standard output is as it was and standard
// error stays empty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dump_checks.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

class StandardError : public ::testing::Test {
protected:
    void SetUp() override {
        tree = root / "tree";
        for (const char* dir : {"", "/a", "/a/deep", "/b", "/c"}) test::makeDirectory(tree + dir);
        for (const char* file : {"/one.txt", "/a/two.txt", "/a/deep/three.txt", "/b/four.txt"}) {
            test::writeFile(tree + file, "x");
            test::setUserAttribute(tree + file, "tag", file);
        }
        ASSERT_EQ(test::runInProcess({"/Q", "/B", "/S", tree}).exitCode, 0);
    }

    test::TempDir root;
    std::string tree;
};

TEST_F(StandardError, QuietRunsTellEveryErrorLineWithItsDirectory) {
    // A dump that is no dump, a record whose file is gone, a directory that does not exist.
    test::writeFile(tree + "/b/qelvor.shd", "not a dump\n");
    ASSERT_EQ(unlink((tree + "/a/deep/three.txt").c_str()), 0);
    std::string missing = root / "missing";
    test::RunResult quiet = test::runInProcess({"/Q", "/R", "/S", tree, missing});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.output, "");
    // The subdirectories come in the order the walk lists them; each line after the
    // directory's own.
    std::vector<std::string> lines = test::lfLines(quiet.errors);
    std::vector<std::string> expected = {
        "qelvor: " + tree + "/a/deep: error 3055 at : three.txt",
        "qelvor: " + tree + "/b: unable to find or open dump file",
        "qelvor: " + tree + "/b: error 3215",
        "qelvor: " + missing + ": unable to find or open dump file",
        "qelvor: " + missing + ": error 3215",
        "qelvor: " + missing + ": error 5004 is encountered in directory traversing"};
    std::vector<std::string> sortedLines = lines;
    std::sort(sortedLines.begin(), sortedLines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLines, expected) << quiet.errors;
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("qelvor: " + tree + "/b: unable to find or open dump file"),
              at("qelvor: " + tree + "/b: error 3215"));
    EXPECT_EQ(lines.back(),
              "qelvor: " + missing + ": error 5004 is encountered in directory traversing");
    // Without /Q the same lines are on standard output, as they have always been, and nowhere
    // else.
    test::RunResult shown = test::runInProcess({"/R", "/S", tree, missing});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.errors, "");
    EXPECT_NE(shown.output.find("- error 3215\n"), std::string::npos);
    // With /MT the lines come in walk order, the same as on one thread.
    for (const char* workers : {"/MT:2", "/MT:8"}) {
        test::RunResult parallel = test::runInProcess({"/Q", "/R", "/S", workers, tree, missing});
        EXPECT_EQ(parallel.errors, quiet.errors) << workers;
        EXPECT_EQ(parallel.exitCode, 1) << workers;
    }
}

TEST_F(StandardError, VerifyTellsWhatMadeItTwoAndKeepsItsDifferencesOnStandardOutput) {
    test::setUserAttribute(tree + "/one.txt", "tag", "changed");  // a difference
    test::RunResult different = test::runInProcess({"/Q", "/V", "/S", tree});
    EXPECT_EQ(different.exitCode, 1);
    EXPECT_EQ(different.errors, "");
    EXPECT_EQ(different.output, "");
    test::RunResult differentShown = test::runInProcess({"/V", "/S", tree});
    EXPECT_NE(differentShown.output.find("  ! one.txt: stream tag differs\n"), std::string::npos);
    EXPECT_EQ(differentShown.errors, "");

    // A directory without a dump is a difference; an unsafe name and a damaged dump are errors.
    ASSERT_EQ(unlink((tree + "/c/qelvor.shd").c_str()), 0);
    std::string dump = test::readFile(tree + "/a/qelvor.shd");
    std::string signature = "[StreamDumpFileCreatedByQELVOR]\r\n";
    test::writeFile(tree + "/a/qelvor.shd",
                    test::withChecks(signature + "<../outside.txt>\r\n#\r\n" +
                                     dump.substr(signature.size())));
    test::RunResult failed = test::runInProcess({"/Q", "/V", "/S", tree});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_EQ(failed.errors,
              "qelvor: " + tree + "/a: unsafe file name skipped: ../outside.txt\n");
    test::RunResult parallel = test::runInProcess({"/Q", "/V", "/S", "/MT:4", tree});
    EXPECT_EQ(parallel.errors, failed.errors);
    EXPECT_EQ(parallel.exitCode, 2);
    // For a restore the unsafe name is an error too: its streams exist only in the dump.
    test::RunResult restored = test::runInProcess({"/Q", "/R", tree + "/a"});
    EXPECT_EQ(restored.errors,
              "qelvor: " + tree + "/a: unsafe file name skipped: ../outside.txt\n");
    EXPECT_EQ(restored.exitCode, 1);
}

TEST_F(StandardError, ALogFileThatCannotBeCreatedIsNamedWithTheReason) {
    std::string log = root / "no/such/dir/x.log";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/L:" + log, "/B", tree},
          std::vector<std::string>{"/Q", "--log=" + log, "-b", tree}}) {
        test::RunResult result = test::runInProcess(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "qelvor: the log file \"" + log +
                                     "\" cannot be created: no such directory (error 3)\n");
    }
    test::RunResult verify = test::runInProcess({"/V", "/L:" + log, tree});
    EXPECT_EQ(verify.exitCode, 2);
    EXPECT_NE(verify.errors.find("cannot be created"), std::string::npos);
    // A log target that is a dump is refused and said so.
    test::RunResult dump = test::runInProcess({"/L:" + tree + "/qelvor.shd", "/B", tree});
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_EQ(dump.errors, "qelvor: the log file \"" + tree +
                               "/qelvor.shd\" is a dump of this program: it is not overwritten\n");
}

TEST_F(StandardError, TheRecordOfUNamesItsFile) {
    std::string unreadable = tree + "/one.txt";
    test::RunResult result = test::runInProcess({"/Q", "/U", unreadable, root / "gone.txt"});
    EXPECT_EQ(result.exitCode, 1);
    // The record's file line names the file as /U prints it.
    EXPECT_EQ(result.errors, "qelvor: gone.txt: Error 2001\n");
}

}  // namespace
