// /V on real trees: what a verify reports after the ways files lose or change their streams, and
// that it changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dump_checks.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "support/user_attributes.h"

namespace {

// The lines between the banner and the summary, and the summary's verify line.
struct Verified {
    std::vector<std::string> lines;
    std::string summary;
    int status = -1;
};

Verified verify(const std::vector<std::string>& arguments) {
    test::RunResult run = test::runInProcess(arguments);
    Verified result;
    result.status = run.exitCode;
    std::vector<std::string> all;
    size_t start = 0;
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        all.push_back(run.output.substr(start, end - start));
    }
    size_t i = 2;  // the banner and its empty line
    for (; i < all.size() && !all[i].empty(); ++i) result.lines.push_back(all[i]);
    if (i + 1 < all.size()) result.summary = all[i + 1];
    return result;
}

class Verify : public ::testing::Test {
protected:
    void SetUp() override {
        docs = root / "docs";
        test::makeDirectory(docs);
        test::writeFile(docs + "/notes.txt", "Meeting moved to ten.\n");
        test::setUserAttribute(docs + "/notes.txt", "author", "Ada Lovelace");
        test::setUserAttribute(docs + "/notes.txt", "tag", std::string("\0\xff", 2));
        test::writeFile(docs + "/plain.txt", "no streams\n");
        ASSERT_EQ(test::runInProcess({"/B", docs}).exitCode, 0);
        copy = root / "copy";
        ASSERT_EQ(system(("cp -r " + docs + " " + copy).c_str()), 0);  // no attributes
    }

    test::TempDir root;
    std::string docs, copy;
};

TEST_F(Verify, CopyLosesStreamsRestoreBringsThemBackAndNothingChanges) {
    std::string before = test::snapshotTree(copy);
    Verified lost = verify({"/V", copy});
    EXPECT_EQ(lost.lines, (std::vector<std::string>{copy, "  ! notes.txt: stream author missing",
                                                    "  ! notes.txt: stream tag missing"}));
    EXPECT_EQ(lost.summary, "Verified 2 files or dirs.: 1 match, 1 differ.");
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(test::snapshotDifference(before, test::snapshotTree(copy)), "") << "a verify changed something";

    ASSERT_EQ(test::runInProcess({"/R", copy}).exitCode, 0);
    before = test::snapshotTree(copy);
    Verified restored = verify({"/V", copy});
    EXPECT_EQ(restored.lines, std::vector<std::string>{copy});
    EXPECT_EQ(restored.summary, "Verified 2 files or dirs.: 2 match, 0 differ.");
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(test::snapshotDifference(before, test::snapshotTree(copy)), "") << "a verify changed something";
}

TEST_F(Verify, EachDifferenceHasItsLineInDumpOrderThenListingOrder) {
    ASSERT_EQ(test::runInProcess({"/R", copy}).exitCode, 0);
    test::setUserAttribute(copy + "/notes.txt", "author", "Ada King");     // changed value
    test::setUserAttribute(copy + "/notes.txt", "extra", "added later");   // extra stream
    test::setUserAttribute(copy + "/plain.txt", "new", "v");               // a record without it
    test::writeFile(copy + "/new.txt", "");
    test::setUserAttribute(copy + "/new.txt", "k", "v");                   // no record at all
    test::writeFile(copy + "/bare.txt", "");                               // no record, no streams
    std::string before = test::snapshotTree(copy);

    Verified v = verify({"/V", copy});
    std::vector<std::string> expected{copy};
    // The records in dump order (the order of the original directory's listing).
    std::string dump = test::readFile(copy + "/qelvor.shd");
    bool notesFirst = dump.find("<notes.txt>") < dump.find("<plain.txt>");
    std::vector<std::string> notes{"  ! notes.txt: stream author differs",
                                   "  ! notes.txt: stream extra not in the dump"};
    std::vector<std::string> plain{"  ! plain.txt: stream new not in the dump"};
    for (const auto& part : notesFirst ? std::vector<std::vector<std::string>>{notes, plain}
                                       : std::vector<std::vector<std::string>>{plain, notes}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    expected.push_back("  ! new.txt: not in the dump");
    EXPECT_EQ(v.lines, expected);
    EXPECT_EQ(v.summary, "Verified 3 files or dirs.: 0 match, 3 differ.");
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(test::snapshotDifference(before, test::snapshotTree(copy)), "");
}

TEST_F(Verify, MissingFileMissingDumpAndDamagedDump) {
    // A file that is gone, with streams in its record.
    ASSERT_EQ(unlink((copy + "/notes.txt").c_str()), 0);
    Verified gone = verify({"/V", copy});
    EXPECT_EQ(gone.lines, (std::vector<std::string>{copy, "  ! notes.txt: file missing"}));
    EXPECT_EQ(gone.status, 1);

    // A directory without a dump: said once, and each entry with streams is named.
    ASSERT_EQ(unlink((docs + "/qelvor.shd").c_str()), 0);
    Verified none = verify({"/V", docs});
    EXPECT_EQ(none.lines, (std::vector<std::string>{docs, "- no dump file",
                                                    "  ! notes.txt: not in the dump"}));
    EXPECT_EQ(none.summary, "Verified 1 files or dirs.: 0 match, 1 differ.");

    // A dump cut in the middle of a stream's data: the restore's error lines for that record
    // (its check is missing) and for the dump cut short.
    ASSERT_EQ(test::runInProcess({"/B", docs}).exitCode, 0);
    std::string dump = test::readFile(docs + "/qelvor.shd");
    size_t cut = dump.find("% 41 64 61");  // "Ada Lovelace"
    ASSERT_NE(cut, std::string::npos);
    test::writeFile(docs + "/qelvor.shd", dump.substr(0, cut + 8) + "\r\n#\r\n");
    Verified damaged = verify({"/V", docs});
    EXPECT_EQ(damaged.lines,
              (std::vector<std::string>{docs, "error 3056 at : notes.txt", "- error 3057"}));
    EXPECT_EQ(damaged.status, 2);  // the record could not be compared

    // A qelvor.shd that is no dump is reported as a restore reports it.
    test::writeFile(docs + "/qelvor.shd", "my notes\n");
    Verified notADump = verify({"/V", docs});
    EXPECT_EQ(notADump.lines, (std::vector<std::string>{docs, "- unable to find or open dump file",
                                                        "- error 3215"}));
}

TEST_F(Verify, TreeWithALinkAndAFifo) {
    std::string tree = root / "tree";
    test::makeDirectory(tree + "/sub");
    test::writeFile(tree + "/sub/inner.txt", "");
    test::setUserAttribute(tree + "/sub/inner.txt", "x", "1");
    ASSERT_EQ(symlink("sub", (tree + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(test::runInProcess({"/B", "/S", "/H", tree}).exitCode, 0);
    std::string before = test::snapshotTree(tree);
    Verified v = verify({"/V", "/S", "/H", tree});
    EXPECT_EQ(v.lines, (std::vector<std::string>{tree, tree + "/sub"}));
    // The link and the FIFO, and the file below; the directory itself is recorded with /D only.
    EXPECT_EQ(v.summary, "Verified 3 files or dirs.: 3 match, 0 differ.");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(test::snapshotDifference(before, test::snapshotTree(tree)), "");
}

TEST(VerifySwitch, CombinationsAndHelp) {
    test::TempDir dir;
    for (const char* other : {"/B", "/R", "/C", "/U"}) {
        test::RunResult run = test::runInProcess({"/V", other, dir.path()});
        EXPECT_EQ(run.exitCode, 2) << other;
        EXPECT_NE(run.output.find("Error - switch /V is combined with /B, /R, /C or /U\n"),
                  std::string::npos)
            << other;
    }
    EXPECT_EQ(test::runInProcess({"/V"}).exitCode, 2);  // asked for work, got the help
    EXPECT_EQ(test::runInProcess({"/v", "/Q", "/L:" + dir / "v.log", "/D", "/H", "/K", "/E",
                                  dir.path()})
                  .exitCode,
              1);  // "- no dump file" is a difference
    EXPECT_NE(test::readFile(dir / "v.log").find("- no dump file"), std::string::npos);
}

// The statuses of /V as diff and cmp give them: 0 everything matches, 1 differences, 2 a
// comparison that could not be made or a refused command line; 2 wins over 1. /MT changes none.
TEST_F(Verify, ExitStatusTellsAMatchFromADifferenceFromACheckThatFailed) {
    ASSERT_EQ(test::runInProcess({"/B", "/S", docs}).exitCode, 0);
    std::string dump = test::readFile(docs + "/qelvor.shd");
    std::string empty = root / "empty";
    test::makeDirectory(empty);
    // A copy whose dump is cut in a stream's data, and one that records an unsafe name too.
    std::string damaged = root / "damaged";
    ASSERT_EQ(system(("cp -r " + docs + " " + damaged).c_str()), 0);
    size_t cut = dump.find("% 41 64 61");
    ASSERT_NE(cut, std::string::npos);
    test::writeFile(damaged + "/qelvor.shd", dump.substr(0, cut + 8) + "\r\n#\r\n");
    std::string unsafe = root / "unsafe";
    ASSERT_EQ(system(("cp -a " + docs + " " + unsafe).c_str()), 0);
    std::string signature = "[StreamDumpFileCreatedByQELVOR]\r\n";
    test::writeFile(unsafe + "/qelvor.shd",
                    test::withChecks(signature + "<../outside.txt>\r\n#\r\n" +
                                     dump.substr(signature.size())));
    std::string notADump = root / "notadump";
    test::makeDirectory(notADump);
    test::writeFile(notADump + "/qelvor.shd", "my notes\n");

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"/V", docs}, 0},
        {{"/V", "/S", docs}, 0},
        {{"/V", copy}, 1},                      // streams missing
        {{"/V", empty}, 1},                     // "- no dump file"
        {{"/V", docs, copy}, 1},
        {{"/V", damaged}, 2},                   // a damaged dump: error 3062
        {{"/V", damaged, copy}, 2},             // 2 wins over 1
        {{"/V", copy, damaged}, 2},
        {{"/V", unsafe}, 2},                    // a name skipped as unsafe
        {{"/V", notADump}, 2},                  // error 3215
        {{"/V", root / "missing"}, 2},          // error 3210
        {{"/V", "/L:" + root / "no/such/dir.log", docs}, 2},  // a log that failed
        {{"/V", "/B", docs}, 2},                // refused
        {{"/V", "/MT:0", "/S", docs}, 2},
        {{"--verify", "--frobnicate", docs}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::runInProcess(c.arguments).exitCode, c.status)
            << testing::PrintToString(c.arguments);
        // The same with /S and four workers, where the operands follow /V straight away.
        bool operandsOnly = c.arguments[0] == "/V" && c.arguments[1].rfind(root.path(), 0) == 0;
        if (!operandsOnly) continue;
        std::vector<std::string> parallel = c.arguments;
        parallel.insert(parallel.begin() + 1, {"/S", "/MT:4"});
        EXPECT_EQ(test::runInProcess(parallel).exitCode, c.status)
            << testing::PrintToString(parallel);
    }
    // A restore that skips the same unsafe name counts it as an error.
    EXPECT_EQ(test::runInProcess({"/R", unsafe}).exitCode, 1);
}

}  // namespace
