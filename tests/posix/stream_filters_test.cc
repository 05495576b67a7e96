// Choosing what moves, on real trees with real attributes: /I: and /X: for the named streams of
// a backup, a restore and a verify, /R /C keeping what the patterns left out, /XD: and the .git
// rule for the walk of /S, and /MT doing all of it as one thread does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/random_tree.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;

// The console lines of a run between the banner and its summary, the summary's lines, and its
// status.
struct Outcome {
    std::vector<std::string> lines;
    std::vector<std::string> summary;
    int status = -1;
    std::string output;
};

Outcome run(const std::vector<std::string>& arguments) {
    test::RunResult result = test::runInProcess(arguments);
    Outcome outcome;
    outcome.status = result.exitCode;
    outcome.output = result.output;
    std::vector<std::string> all = test::consoleLines(result.output);
    size_t i = 2;  // the banner and its empty line
    for (; i < all.size() && !all[i].empty(); ++i) outcome.lines.push_back(all[i]);
    for (++i; i < all.size(); ++i) outcome.summary.push_back(all[i]);
    return outcome;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of a dump, without their CR LF.
std::vector<std::string> dumpLines(const std::string& directory) {
    return test::crlfLines(test::readFile(directory + "/" + DUMP_FILE_NAME));
}

bool hasDump(const std::string& directory) {
    return test::fileExists(directory + "/" + DUMP_FILE_NAME);
}

// A small tree of what users keep: downloads with the Mark of the Web, checksums, an author,
// a file whose only stream is the mark, a plain file, a subdirectory and a node_modules.
class StreamFilters : public ::testing::Test {
protected:
    void SetUp() override { tree = buildTree(root / "d"); }

    static std::string buildTree(const std::string& d) {
        test::makeDirectory(d);
        test::writeFile(d + "/a.txt", "a\n");
        test::setUserAttribute(d + "/a.txt", "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
        test::setUserAttribute(d + "/a.txt", "checksum.sha256", "e3b0c442");
        test::setUserAttribute(d + "/a.txt", "author", "Ada");
        test::writeFile(d + "/only-zone.txt", "z\n");
        test::setUserAttribute(d + "/only-zone.txt", "Zone.Identifier", "ZoneId=3");
        test::writeFile(d + "/plain.txt", "p\n");
        test::makeDirectory(d + "/sub");
        test::writeFile(d + "/sub/b", "b\n");
        test::setUserAttribute(d + "/sub/b", "checksum.md5", "d41d8cd9");
        test::makeDirectory(d + "/node_modules");
        test::makeDirectory(d + "/node_modules/deep");
        test::writeFile(d + "/node_modules/deep/m", "m\n");
        test::setUserAttribute(d + "/node_modules/deep/m", "x", "1");
        return d;
    }

    // Every file of the tree loses its attributes, as a copy without them would.
    void removeAllAttributes() {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
            test::removeUserAttributes(entry.path().string());
        }
    }

    test::TempDir root;
    std::string tree;
};

TEST_F(StreamFilters, BackupLeavesOutWhatAnExcludeMatchesAndRecordsThePattern) {
    Outcome backup = run({"/B", "/S", "/X:Zone.Identifier", tree});
    EXPECT_EQ(backup.status, 0);
    std::vector<std::string> dump = dumpLines(tree);
    ASSERT_GE(dump.size(), 3u);
    EXPECT_EQ(dump[1], CHECKED_DUMP_MARKER) << "the marker stays the first line after the signature";
    EXPECT_EQ(dump[2], "# Streams excluded: Zone.Identifier");
    std::string text = test::readFile(tree + "/" + DUMP_FILE_NAME);
    EXPECT_EQ(text.find("Z.o.n.e"), std::string::npos) << "nothing of the stream is written";
    EXPECT_NE(text.find("<only-zone.txt>"), std::string::npos) << "its file's record still is";
    // Only the streams taken are counted and marked.
    EXPECT_TRUE(hasLine(backup.lines, "  * a.txt"));
    EXPECT_TRUE(hasLine(backup.lines, "    only-zone.txt"));
    EXPECT_TRUE(hasLine(backup.summary,
                        "4 named alternate data streams are found at total 3 files or dirs."));
    EXPECT_TRUE(hasLine(backup.summary,
                        "2 named alternate data streams are left out by the patterns."));

    removeAllAttributes();
    Outcome restore = run({"/R", "/S", tree});
    EXPECT_EQ(restore.status, 0);
    EXPECT_EQ(test::userAttributes(tree + "/a.txt"),
              (Attributes{{"author", "Ada"}, {"checksum.sha256", "e3b0c442"}}));
    EXPECT_TRUE(test::userAttributes(tree + "/only-zone.txt").empty());
    // No pattern, no line about patterns.
    for (const std::string& line : restore.summary) {
        EXPECT_EQ(line.find("left out by the patterns"), std::string::npos) << line;
    }
}

// On Linux a pattern may name the attribute whole; an /I: selects, and an /X: then removes.
TEST_F(StreamFilters, BackupTakesIncludesLessExcludesAndTheUserPrefixIsDropped) {
    ASSERT_EQ(run({"/B", "/I:checksum.*", "/I:author", "--exclude=user.author", tree}).status, 0);
    std::vector<std::string> dump = dumpLines(tree);
    ASSERT_GE(dump.size(), 5u);
    EXPECT_EQ(dump[2], "# Streams included: checksum.*");
    EXPECT_EQ(dump[3], "# Streams included: author");
    EXPECT_EQ(dump[4], "# Streams excluded: user.author");
    removeAllAttributes();
    ASSERT_EQ(run({"/R", tree}).status, 0);
    EXPECT_EQ(test::userAttributes(tree + "/a.txt"), (Attributes{{"checksum.sha256", "e3b0c442"}}));
}

TEST_F(StreamFilters, RestoreWritesOnlyWhatAnIncludeMatches) {
    ASSERT_EQ(run({"/B", "/S", tree}).status, 0);
    removeAllAttributes();
    std::string before = test::snapshotTree(tree + "/only-zone.txt");
    Outcome restore = run({"/R", "/S", "/I:checksum.*", tree});
    EXPECT_EQ(restore.status, 0) << "a stream left out is no error";
    EXPECT_EQ(test::userAttributes(tree + "/a.txt"), (Attributes{{"checksum.sha256", "e3b0c442"}}));
    EXPECT_EQ(test::userAttributes(tree + "/sub/b"), (Attributes{{"checksum.md5", "d41d8cd9"}}));
    EXPECT_TRUE(test::userAttributes(tree + "/node_modules/deep/m").empty());
    EXPECT_EQ(test::snapshotTree(tree + "/only-zone.txt"), before) << "not touched at all";
    EXPECT_TRUE(hasLine(restore.summary,
                        "2 named alternate data streams are restored at total 2 files or dirs."));
    EXPECT_TRUE(hasLine(restore.summary,
                        "4 named alternate data streams are left out by the patterns."));
}

// The dump is the only copy of a stream a restore left out: /R /C keeps it, without an error,
// and deletes the dumps whose every stream came back.
TEST_F(StreamFilters, CleanAfterARestoreKeepsEveryDumpThatRecordsAStreamLeftOut) {
    ASSERT_EQ(run({"/B", "/S", tree}).status, 0);
    removeAllAttributes();
    Outcome restore = run({"/R", "/C", "/S", "/X:Zone.Identifier", tree});
    EXPECT_EQ(restore.status, 0);
    EXPECT_TRUE(hasDump(tree));
    EXPECT_FALSE(hasDump(tree + "/sub"));
    EXPECT_FALSE(hasDump(tree + "/node_modules/deep"));
    // In listing order, which is the directory's; the line about the dump ends the directory.
    ASSERT_GE(restore.lines.size(), 6u);
    EXPECT_EQ(restore.lines[0], tree);
    EXPECT_EQ(restore.lines[5],
              "- dump file kept, as it records streams that the patterns left out");
    EXPECT_TRUE(hasLine(restore.lines, "    only-zone.txt"));
    EXPECT_EQ(std::count(restore.lines.begin(), restore.lines.end(), "* restoring streams ..."), 3)
        << "a.txt, sub/b and node_modules/deep/m";
    EXPECT_TRUE(hasLine(restore.summary, "3 dump files deleted."));
    for (const std::string& line : restore.summary) {
        EXPECT_EQ(line.find("Errors"), std::string::npos) << line;
    }
    // Without patterns the kept dump gives the rest back and goes.
    Outcome again = run({"/R", "/C", tree});
    EXPECT_EQ(again.status, 0);
    EXPECT_FALSE(hasDump(tree));
    EXPECT_EQ(test::userAttributes(tree + "/only-zone.txt"), (Attributes{{"Zone.Identifier", "ZoneId=3"}}));
}

// A stream left out is compared on neither side: no "missing", no "not in the dump", no "file
// missing" for a record whose every stream is left out, no entry "not in the dump".
TEST_F(StreamFilters, VerifyComparesAStreamLeftOutOnNeitherSide) {
    ASSERT_EQ(run({"/B", tree}).status, 0);
    removexattr((tree + "/a.txt").c_str(), "user.Zone.Identifier");
    unlink((tree + "/only-zone.txt").c_str());
    test::setUserAttribute(tree + "/plain.txt", "Zone.Identifier", "ZoneId=3");
    test::writeFile(tree + "/new.txt", "n\n");
    test::setUserAttribute(tree + "/new.txt", "Zone.Identifier", "ZoneId=3");
    std::string before = test::snapshotTree(tree);

    Outcome plain = run({"/V", tree});
    std::vector<std::string> differences(plain.lines.begin() + 1, plain.lines.end());
    std::sort(differences.begin(), differences.end());
    EXPECT_EQ(differences, (std::vector<std::string>{
                               "  ! a.txt: stream Zone.Identifier missing",
                               "  ! new.txt: not in the dump",
                               "  ! only-zone.txt: file missing",
                               "  ! plain.txt: stream Zone.Identifier not in the dump"}));
    EXPECT_EQ(plain.status, 1);

    Outcome filtered = run({"/V", "--exclude=Zone.*", tree});
    EXPECT_EQ(filtered.lines, std::vector<std::string>{tree});
    EXPECT_EQ(filtered.status, 0);
    EXPECT_TRUE(hasLine(filtered.summary, "Verified 3 files or dirs.: 3 match, 0 differ."));

    // An include that takes the changed stream alone sees only it.
    Outcome only = run({"/V", "/I:Zone.Identifier", tree});
    EXPECT_EQ(only.lines.size(), 5u);
    Outcome other = run({"/V", "/I:author", tree});
    EXPECT_EQ(other.lines, std::vector<std::string>{tree});
    EXPECT_EQ(test::snapshotTree(tree), before) << "a verify changes nothing";
}

// A verify given no pattern applies those of the backup that wrote the dump; patterns given
// on its own command line come first.
TEST_F(StreamFilters, VerifyAfterAFilteredBackupLeavesOutWhatTheBackupLeftOut) {
    ASSERT_EQ(run({"/B", "/S", "/X:Zone.Identifier", tree}).status, 0);
    Outcome verify = run({"/V", "/S", tree});
    EXPECT_EQ(verify.status, 0);
    EXPECT_TRUE(hasLine(verify.summary, "Verified 5 files or dirs.: 5 match, 0 differ."));
    EXPECT_TRUE(hasLine(verify.summary,
                        "2 named alternate data streams are left out by the patterns."));

    Outcome everything = run({"/V", "/I:*", tree});
    EXPECT_EQ(everything.status, 1);
    EXPECT_TRUE(hasLine(everything.lines, "  ! a.txt: stream Zone.Identifier not in the dump"));
    EXPECT_TRUE(hasLine(everything.lines,
                        "  ! only-zone.txt: stream Zone.Identifier not in the dump"));

    // The patterns belong to their dump alone: an unfiltered dump below is verified whole.
    ASSERT_EQ(run({"/B", tree + "/sub"}).status, 0);
    test::setUserAttribute(tree + "/sub/b", "Zone.Identifier", "ZoneId=3");
    Outcome below = run({"/V", "/S", tree});
    EXPECT_TRUE(hasLine(below.lines, "  ! b: stream Zone.Identifier not in the dump"));
}

// The names of the Windows build's scratch streams are reserved there alone: on Linux no run
// makes such attributes, so they are the user's own, recorded and verified like any other.
TEST_F(StreamFilters, ScratchStreamNamesOfWindowsAreOrdinaryAttributesOnLinux) {
    test::setUserAttribute(tree + "/a.txt", "qelvor.new", "the user's new");
    test::setUserAttribute(tree + "/plain.txt", "qelvor.old", "the user's old");
    Outcome backup = run({"/B", tree});
    EXPECT_EQ(backup.status, 0);
    std::string text = test::readFile(tree + "/" + DUMP_FILE_NAME);
    size_t first = text.find("q.e.l.v.o.r");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("q.e.l.v.o.r", first + 1), std::string::npos) << text;
    EXPECT_TRUE(hasLine(backup.lines, "  * a.txt"));

    test::setUserAttribute(tree + "/a.txt", "qelvor.new", "changed");
    Outcome verify = run({"/V", tree});
    EXPECT_NE(verify.status, 0);
}

TEST_F(StreamFilters, ExcludedDirectoriesAreNeitherProcessedNorWalked) {
    std::string modules = tree + "/node_modules";
    Outcome backup = run({"/B", "/S", "/D", "/XD:node_*", tree});
    EXPECT_EQ(backup.status, 0);
    EXPECT_FALSE(hasDump(modules));
    EXPECT_FALSE(hasDump(modules + "/deep"));
    EXPECT_TRUE(hasDump(tree + "/sub"));
    for (const std::string& line : backup.lines) {
        EXPECT_EQ(line.find("node_modules"), std::string::npos) << line;
    }
    std::string text = test::readFile(tree + "/" + DUMP_FILE_NAME);
    EXPECT_EQ(text.find("<node_modules>"), std::string::npos) << "/D records no such directory";
    EXPECT_NE(text.find("<sub>"), std::string::npos);
    EXPECT_TRUE(hasLine(backup.summary, "1 directories are left out by /XD:."));

    // An operand is processed whatever its name, and so is what lies below it.
    ASSERT_EQ(run({"/B", "/S", "/XD:node_*", modules}).status, 0);
    EXPECT_TRUE(hasDump(modules));
    EXPECT_TRUE(hasDump(modules + "/deep"));
    // A clean leaves such a directory alone, a verify does not look into it.
    ASSERT_EQ(run({"/C", "/S", "--exclude-dir=node_modules", tree}).status, 0);
    EXPECT_FALSE(hasDump(tree));
    EXPECT_FALSE(hasDump(tree + "/sub"));
    EXPECT_TRUE(hasDump(modules));
    EXPECT_TRUE(hasDump(modules + "/deep"));
    removeAllAttributes();
    Outcome verify = run({"/V", "/S", "/XD:node_modules", tree});
    for (const std::string& line : verify.lines) {
        EXPECT_EQ(line.find("node_modules"), std::string::npos) << line;
    }
}

// /X and /I alone are paths on Linux (a directory at the root of the file system), not switches.
TEST_F(StreamFilters, LettersAloneAreOperandsOnLinux) {
    Outcome alone = run({"/B", "/X"});
    EXPECT_EQ(alone.status, 1) << "a directory that is not there, not a refused command line";
    ASSERT_FALSE(alone.lines.empty());
    EXPECT_EQ(alone.lines[0], "/X");
}

// The walk and its workers make the same output, dumps, attributes and status with patterns
// as on one thread.
TEST(StreamFiltersInParallel, EveryOperationIsByteForByteThatOfOneThread) {
    test::TempDir root;
    std::string one = root / "one";
    std::string many = root / "many";
    for (const std::string& tree : {one, many}) {
        test::makeDirectory(tree);
        test::buildRandomTree(tree, 20261231, false);
        test::makeDirectory(tree + "/.git");
        test::makeDirectory(tree + "/.git/refs");
        test::makeDirectory(tree + "/skip.me");
        test::writeFile(tree + "/skip.me/f", "f\n");
        test::setUserAttribute(tree + "/skip.me/f", "a", "1");
        test::setFixedTimes(tree);
    }
    const std::vector<std::vector<std::string>> steps = {
        {"/B", "/S", "/H", "/D", "/X:*a*", "/XD:skip.*"},
        {"/V", "/S", "/H", "/D"},
        {"/V", "/S", "/H", "/D", "/I:*b*"},
        {"/R", "/S", "/C", "/I:?*", "/X:*c"},
        {"/C", "/S"},
    };
    for (const std::vector<std::string>& step : steps) {
        std::vector<std::string> single = step;
        single.push_back(one);
        std::vector<std::string> parallel = step;
        parallel.push_back("/MT:4");
        parallel.push_back(many);
        test::RunResult a = test::runInProcess(single);
        test::RunResult b = test::runInProcess(parallel);
        EXPECT_EQ(a.exitCode, b.exitCode) << step[0];
        EXPECT_EQ(test::replaceAll(a.output, one, "<tree>"),
                  test::replaceAll(b.output, many, "<tree>"))
            << step[0];
        // Writing dumps changes the directories' times alike in both; the attributes are what
        // must be the same.
        test::setFixedTimes(one);
        test::setFixedTimes(many);
        EXPECT_TRUE(test::restoredState(one) == test::restoredState(many)) << step[0];
        EXPECT_EQ(test::filesNamed(one, DUMP_FILE_NAME), test::filesNamed(many, DUMP_FILE_NAME))
            << step[0];
    }
}

}  // namespace
