// A backup never destroys the only copy of a stream: when the dump it replaces records a stream
// that the new one lacks, the old dump is kept as qelvor.shd.prev.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/case_names.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

const char PREVIOUS[] = "qelvor.shd.prev";
const char KEPT_LINE[] =
    "- previous dump kept as qelvor.shd.prev, as it holds streams the new one lacks: rename it to "
    "qelvor.shd and restore (/R) to get them back";

bool hasLine(const std::string& output, const std::string& line) {
    for (const std::string& l : test::consoleLines(output)) {
        if (l == line) return true;
    }
    return false;
}

struct PreviousCase {
    const char* what;
    std::vector<std::string> firstSwitches;
    // What happens to the directory between the two backups.
    std::function<void(const test::TempDir&)> change;
    std::vector<std::string> secondSwitches;
    bool kept;
};

const PreviousCase CASES[] = {
    {"a copy that lost its streams", {"/B"},
     [](const test::TempDir& d) {
         test::removeUserAttributes(d / "notes.txt");
         test::removeUserAttributes(d / "photo.jpg");
     },
     {"/B"}, true},
    {"one stream lost", {"/B"},
     [](const test::TempDir& d) { removexattr((d / "notes.txt").c_str(), "user.author"); },
     {"/B"}, true},
    {"a file deleted", {"/B"}, [](const test::TempDir& d) { unlink((d / "photo.jpg").c_str()); },
     {"/B"}, true},
    {"nothing changed", {"/B"}, [](const test::TempDir&) {}, {"/B"}, false},
    {"a stream added and a value changed", {"/B"},
     [](const test::TempDir& d) {
         test::setUserAttribute(d / "notes.txt", "author", "someone else");
         test::setUserAttribute(d / "notes.txt", "new", "n");
     },
     {"/B"}, false},
    // Left out on purpose by the second backup's switches: the user chose so.
    {"a hidden file left out without /H", {"/B", "/H"},
     [](const test::TempDir& d) { test::removeUserAttributes(d / ".bashrc"); }, {"/B"}, false},
    {"a hidden file lost with /H", {"/B", "/H"},
     [](const test::TempDir& d) { test::removeUserAttributes(d / ".bashrc"); }, {"/B", "/H"},
     true},
    {"a directory left out without /D", {"/B", "/D"}, [](const test::TempDir&) {}, {"/B"}, false},
};

class PreviousDump : public ::testing::TestWithParam<PreviousCase> {};

TEST_P(PreviousDump, IsKeptWhenTheNewDumpLacksAStream) {
    const PreviousCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "Meeting moved to ten.");
    test::setUserAttribute(dir / "notes.txt", "author", "Ada Lovelace");
    test::setUserAttribute(dir / "notes.txt", "topic", "meetings");
    test::writeFile(dir / "photo.jpg", "jpeg");
    test::setUserAttribute(dir / "photo.jpg", "place", "Paris");
    test::writeFile(dir / ".bashrc", "alias ll='ls -l'");
    test::setUserAttribute(dir / ".bashrc", "important", "yes");
    test::makeDirectory(dir / "sub");
    test::setUserAttribute(dir / "sub", "colour", "red");

    std::vector<std::string> first = c.firstSwitches;
    first.push_back(dir.path());
    ASSERT_EQ(test::runInProcess(first).exitCode, 0);
    std::string oldDump = test::readFile(dir / DUMP_FILE_NAME);
    c.change(dir);

    std::vector<std::string> second = c.secondSwitches;
    second.push_back(dir.path());
    test::RunResult run = test::runInProcess(second);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(hasLine(run.output, KEPT_LINE), c.kept) << run.output;
    EXPECT_EQ(test::fileExists(dir / PREVIOUS), c.kept);
    if (c.kept) {
        EXPECT_EQ(test::readFile(dir / PREVIOUS), oldDump);
    }
    EXPECT_NE(test::readFile(dir / DUMP_FILE_NAME).find("<notes.txt>"), std::string::npos)
        << "the new dump is in place";
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviousDump, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<PreviousCase>& info) {
                             return test::caseNameOf(info.param.what);
                         });

// The notice says how to use the kept dump, and that works: its streams come back.
TEST(PreviousDumpUse, TheKeptDumpRestoresWhatTheCopyLost) {
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "data");
    test::setUserAttribute(dir / "notes.txt", "author", "Ada Lovelace");
    test::runInProcess({"/B", dir.path()});
    test::removeUserAttributes(dir / "notes.txt");
    test::runInProcess({"/B", dir.path()});  // instead of /R
    ASSERT_TRUE(test::fileExists(dir / PREVIOUS));
    // A third backup finds the new dump, which lacks nothing of its files: the kept one stays.
    test::RunResult third = test::runInProcess({"/B", dir.path()});
    EXPECT_FALSE(hasLine(third.output, KEPT_LINE));
    EXPECT_TRUE(test::fileExists(dir / PREVIOUS));
    // The kept dump is never recorded.
    EXPECT_EQ(test::readFile(dir / DUMP_FILE_NAME).find("<qelvor.shd.prev>"), std::string::npos);

    ASSERT_EQ(rename((dir / PREVIOUS).c_str(), (dir / DUMP_FILE_NAME).c_str()), 0);
    EXPECT_EQ(test::runInProcess({"/R", dir.path()}).exitCode, 0);
    EXPECT_EQ(test::attributeOf(dir / "notes.txt", "user.author"), "Ada Lovelace");
}

// A file of that name that is no dump is never replaced: the old dump, the only copy, stays,
// and the backup says why it did not put the new one in place.
TEST(PreviousDumpUse, AFileOfThatNameThatIsNoDumpKeepsTheOldDump) {
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "data");
    test::setUserAttribute(dir / "notes.txt", "author", "Ada Lovelace");
    test::runInProcess({"/B", dir.path()});
    std::string oldDump = test::readFile(dir / DUMP_FILE_NAME);
    test::writeFile(dir / PREVIOUS, "the user's own notes, not a dump");
    test::removeUserAttributes(dir / "notes.txt");
    test::RunResult run = test::runInProcess({"/B", dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(hasLine(run.output, "- qelvor.shd.prev is not a dump: the previous dump, which "
                                    "holds streams the new one lacks, stays"));
    EXPECT_TRUE(hasLine(run.output, "- error 3213"));
    EXPECT_EQ(test::readFile(dir / DUMP_FILE_NAME), oldDump);
    EXPECT_EQ(test::readFile(dir / PREVIOUS), "the user's own notes, not a dump");
    EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
}

// One generation: an older kept dump gives way to the newer one; a link under that name is
// replaced itself, its target left alone; and so is what a copy killed before its first bytes
// left (an empty file, the signature's beginning).
TEST(PreviousDumpUse, AnOlderKeptDumpALinkOrACopyCutShortGivesWay) {
    test::TempDir dir;
    test::TempDir elsewhere;
    test::writeFile(elsewhere / "target", std::string(DUMP_SIGNATURE) + "\r\n");
    enum Standing { OlderDump, Link, Empty, SignatureStart };
    for (Standing standing : {OlderDump, Link, Empty, SignatureStart}) {
        SCOPED_TRACE(standing);
        bool link = standing == Link;
        test::writeFile(dir / "notes.txt", "data");
        test::setUserAttribute(dir / "notes.txt", "author", "value " + std::to_string(standing));
        unlink((dir / PREVIOUS).c_str());
        if (link) {
            ASSERT_EQ(symlink((elsewhere / "target").c_str(), (dir / PREVIOUS).c_str()), 0);
        } else if (standing == OlderDump) {
            test::writeFile(dir / PREVIOUS, std::string(DUMP_SIGNATURE) + "\r\n<older>\r\n#\r\n");
        } else {
            test::writeFile(dir / PREVIOUS, std::string(DUMP_SIGNATURE).substr(
                                                 0, standing == Empty ? 0 : 10));
        }
        test::runInProcess({"/B", dir.path()});
        std::string oldDump = test::readFile(dir / DUMP_FILE_NAME);
        test::removeUserAttributes(dir / "notes.txt");
        EXPECT_EQ(test::runInProcess({"/B", dir.path()}).exitCode, 0);
        struct stat st {};
        ASSERT_EQ(lstat((dir / PREVIOUS).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(test::readFile(dir / PREVIOUS), oldDump);
        EXPECT_EQ(test::readFile(elsewhere / "target"), std::string(DUMP_SIGNATURE) + "\r\n");
    }
}

// The kept dump is no wider open than the files whose streams it holds, as any dump.
TEST(PreviousDumpUse, TheKeptDumpIsNoWiderOpenThanItsFiles) {
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "data");
    test::setUserAttribute(dir / "notes.txt", "author", "Ada Lovelace");
    test::writeFile(dir / "secret", "data");
    test::setUserAttribute(dir / "secret", "password", "hunter2");
    chmod((dir / "notes.txt").c_str(), 0644);
    chmod((dir / "secret").c_str(), 0644);
    test::runInProcess({"/B", dir.path()});
    chmod((dir / DUMP_FILE_NAME).c_str(), 0644);
    // The secret file is made private and loses its stream meanwhile.
    chmod((dir / "secret").c_str(), 0600);
    test::removeUserAttributes(dir / "notes.txt");
    test::runInProcess({"/B", dir.path()});
    struct stat st {};
    ASSERT_EQ(lstat((dir / PREVIOUS).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Past the table's room, which names the new dump lacks cannot be told: the old one is kept.
TEST(PreviousDumpUse, TooManyStreamsToTellKeepTheOldDump) {
    test::TempDir dir;
    for (int i = 0; i < 1100; ++i) {
        std::string file = dir / ("f" + std::to_string(i));
        test::writeFile(file, "");
        test::setUserAttribute(file, "s", "v");
    }
    test::runInProcess({"/B", dir.path()});
    test::RunResult run = test::runInProcess({"/B", dir.path()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(hasLine(run.output, KEPT_LINE));
}

// A clean deletes the kept dump with the dump, but never a file of that name that is no dump.
TEST(PreviousDumpUse, CleanDeletesTheKeptDumpToo) {
    for (bool isDump : {true, false}) {
        SCOPED_TRACE(isDump);
        test::TempDir dir;
        test::writeFile(dir / "f", "");
        test::runInProcess({"/B", dir.path()});
        std::string text = isDump ? std::string(DUMP_SIGNATURE) + "\r\n" : std::string("notes");
        test::writeFile(dir / PREVIOUS, text);
        EXPECT_EQ(test::runInProcess({"/C", dir.path()}).exitCode, 0);
        EXPECT_FALSE(test::fileExists(dir / DUMP_FILE_NAME));
        EXPECT_EQ(test::fileExists(dir / PREVIOUS), !isDump);
    }
}

}  // namespace

namespace {

// A stream that the new backup's patterns leave out is left out on purpose: no copy is kept for
// it, while one the new backup lost without a pattern still keeps the old dump.
TEST(PreviousDumpUse, AStreamThePatternsLeaveOutKeepsNoCopy) {
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "data");
    test::setUserAttribute(dir / "notes.txt", "author", "Ada Lovelace");
    test::setUserAttribute(dir / "notes.txt", "tag", "t");
    test::runInProcess({"/B", dir.path()});
    test::RunResult filtered = test::runInProcess({"/B", "/X:author", dir.path()});
    EXPECT_EQ(filtered.exitCode, 0);
    EXPECT_FALSE(hasLine(filtered.output, KEPT_LINE));
    EXPECT_FALSE(test::fileExists(dir / PREVIOUS));
    test::removeUserAttributes(dir / "notes.txt");
    test::RunResult lost = test::runInProcess({"/B", "/X:author", dir.path()});
    EXPECT_TRUE(hasLine(lost.output, KEPT_LINE));
    EXPECT_TRUE(test::fileExists(dir / PREVIOUS));
}

}  // namespace
