// Backup, restore and clean of real directories, with real user attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "dirops/dump_replacement.h"
#include "support/captured_context.h"
#include "support/current_directory.h"
#include "support/deep_tree.h"
#include "support/dump_text.h"
#include "support/faulty_file_system.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

using test::FaultRule;
using test::FaultyFileSystem;
using test::Operation;

// The signature is 31 bytes long and opens the dump as a line of its own. The cases below cut it
// to 30 bytes or change one letter to get files that must not be taken for dumps.
const std::string SIGNATURE = "[StreamDumpFileCreatedByQELVOR]";

// The lines of a console text, which must end in a line end.
std::vector<std::string> splitLines(const std::string& text) {
    // A missing line end is recorded as a failure without stopping the test, so the lines are
    // still returned and the caller's own checks add to the report.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "text that does not end in a line end";
    return test::consoleLines(text);
}

// The CR LF lines of a dump, which must end in CR LF.
std::vector<std::string> dumpLines(const std::string& text) {
    bool endsInCrLf = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    EXPECT_TRUE(text.empty() || endsInCrLf) << "dump that does not end in CR LF";
    return test::crlfLines(text);
}

// The names of the file lines of a dump.
std::set<std::string> recordNames(const std::string& dump) {
    std::set<std::string> names;
    for (const std::string& line : dumpLines(dump)) {
        // A file line is the name between one opening and one closing character: "<f>" has 3
        // bytes, so substr(1, 1) gives "f". The set drops order and repeats, because the order in
        // which a directory is listed is not fixed.
        if (!line.empty() && line[0] == '<') names.insert(line.substr(1, line.size() - 2));
    }
    return names;
}

bool beginsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The content of a regular file (through a link), or "" for anything else.
std::string contentOf(const std::string& path) {
    // stat follows links, so a link to a dump yields the target's bytes. A missing file and an
    // empty one both give "", which is why callers that must tell them apart also ask
    // test::fileExists.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return test::readFile(path);
}

bool isSymlink(const std::string& path) {
    // lstat looks at the link itself, so a dangling link still counts as one. With stat it would
    // look like a missing file.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class DirectoryProcessor : public ::testing::Test {
protected:
    // Flags of 0 mean a backup; MODE_RESTORE and MODE_CLEAN select the other operations. Console
    // text and counters gather in the fixture's context, so tests that loop over several runs
    // declare a local context that hides this one.
    int32_t run(ModeFlags flags) { return context.rc().directories().processDirectory(dir.path().c_str(), flags); }
    std::string dumpPath() const { return dir / "qelvor.shd"; }
    std::string dump() const { return test::readFile(dumpPath()); }
    std::string echo() const { return dir.path() + "\n"; }

    test::TempDir dir;
    FaultyFileSystem files{platform::systemFileSystem()};
    test::CapturedContext context{files};
};

// ---- Backup --------------------------------------------------------------------------------

TEST(DirectoryBackup, SelectsEntriesByModeAndPrintsOneLinePerDumpedEntry) {
    struct Case {
        ModeFlags flags;
        std::set<std::string> dumped;
    } cases[] = {
        {0, {"plain", "bare", "enc"}},
        {MODE_DIRECTORIES, {"plain", "bare", "enc", "sub", "encdir"}},
        {MODE_HIDDEN, {"plain", "bare", "enc", ".hidden", "fifo"}},
        {MODE_SKIP_ENCRYPTED, {"plain", "bare"}},
        {MODE_SKIP_ENCRYPTED | MODE_DIRECTORIES, {"plain", "bare", "sub", "encdir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        test::TempDir dir;
        FaultyFileSystem files(platform::systemFileSystem());
        test::CapturedContext context(files);
        test::writeFile(dir / "plain", "p");
        test::setUserAttribute(dir / "plain", "tag", "value");
        test::writeFile(dir / "bare", "b");
        test::writeFile(dir / ".hidden", "h");
        test::writeFile(dir / "enc", "e");
        test::makeDirectory(dir / "sub");
        test::makeDirectory(dir / "encdir");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        // Never described by the dump, whatever they hold and in any ASCII letter case.
        test::writeFile(dir / "QELVOR.SHD", "not a dump");
        test::writeFile(dir / "Qelvor.Shd.New", "not a dump either");
        test::writeFile(dir / "QELVOR.shd.PREV", std::string(SIGNATURE) + "\r\n");
        files.addAttributes("enc", FILE_ATTRIBUTE_ENCRYPTED);
        files.addAttributes("encdir", FILE_ATTRIBUTE_ENCRYPTED);

        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), c.flags), 0);

        std::string dump = test::readFile(dir / "qelvor.shd");
        EXPECT_TRUE(beginsWith(dump, SIGNATURE + "\r\n"));
        EXPECT_EQ(recordNames(dump), c.dumped);
        std::vector<std::string> lines = splitLines(context.console());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], dir.path());
        std::set<std::string> entryLines;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!beginsWith(lines[i], "# ")) entryLines.insert(lines[i]);  // the copy lines of enc
        }
        std::set<std::string> expected;
        for (const std::string& name : c.dumped) expected.insert((name == "plain" ? "  * " : "    ") + name);
        EXPECT_EQ(entryLines, expected);
        EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
        EXPECT_EQ(context.counters().backupDirErrors, 0u);
    }
}

TEST_F(DirectoryProcessor, PathWithOrWithoutSeparatorAndTheEmptyPathGiveTheSameDump) {
    test::writeFile(dir / "f", "");
    std::string first;
    for (const std::string& path : {dir.path(), dir.path() + "/", std::string()}) {
        SCOPED_TRACE(path);
        test::CapturedContext context;
        // The dump of the previous round is removed first, so each round has to write its own.
        // Otherwise a round that wrote nothing would pass by comparing the old file with itself.
        ASSERT_TRUE(!test::fileExists(dumpPath()) || unlink(dumpPath().c_str()) == 0);
        // An empty path stands for the current directory, so the test has to be inside the
        // directory for the third round. The echo still shows the path as it was given: for the
        // empty path the console starts with an empty line.
        test::ScopedCurrentDirectory inside(dir.path());
        EXPECT_EQ(context.rc().directories().processDirectory(path.c_str(), 0), 0);
        EXPECT_EQ(context.console(), path + "\n    f\n");
        if (first.empty()) first = dump();
        EXPECT_EQ(dump(), first);
        EXPECT_EQ(recordNames(dump()), (std::set<std::string>{"f"}));
    }
}

TEST_F(DirectoryProcessor, DirectoryWithoutSelectedEntriesGetsADumpOfNoRecords) {
    test::makeDirectory(dir / "sub");
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(dump(), SIGNATURE + "\r\n# Records checked with CRC32C\r\n# End: 0 records\r\n");
    EXPECT_EQ(context.console(), echo());
}

// What stands under the dump's names before a backup, and what the backup makes of it.
struct ExistingCase {
    const char* what;
    // Prepares the directory before the backup. The second argument is a path in another temporary
    // directory where nothing exists yet, so a case can link to a file it creates there or leave
    // the link dangling.
    std::function<void(const test::TempDir&, const std::string& outside)> setUp;
    // The expected result. 0 also means that the dump was replaced; another value means that both
    // names keep what they held.
    int32_t code;
};

TEST(DirectoryBackupReplacement, OnlyDumpsAndLeftoversOfNewDumpsAreReplaced) {
    const std::string oldDump = SIGNATURE + "\r\n<old>\r\n#\r\n";
    const ExistingCase cases[] = {
        {"a dump file", [&](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd", oldDump); }, 0},
        {"a file without the signature", [](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd", "some text of the user's, longer than 31 bytes"); },
         DIR_DUMP_NOT_OPENED},
        {"a file shorter than the signature", [](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd", "[StreamDumpFileCreatedByQELVOR"); },
         DIR_DUMP_NOT_OPENED},
        {"a directory", [](const test::TempDir& d, const std::string&) {
             test::makeDirectory(d / "qelvor.shd"); }, DIR_DUMP_NOT_OPENED},
        {"a link to a dump elsewhere", [&](const test::TempDir& d, const std::string& outside) {
             test::writeFile(outside, oldDump);
             symlink(outside.c_str(), (d / "qelvor.shd").c_str()); }, 0},
        {"a dangling link", [](const test::TempDir& d, const std::string& outside) {
             symlink(outside.c_str(), (d / "qelvor.shd").c_str()); }, 0},
        {"an empty leftover new dump", [](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd.new", ""); }, 0},
        {"a leftover new dump begun", [](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd.new", SIGNATURE + "\r\n<cut"); }, 0},
        {"a user's file under the new dump's name", [&](const test::TempDir& d, const std::string&) {
             test::writeFile(d / "qelvor.shd", oldDump);
             test::writeFile(d / "qelvor.shd.new", "the user's own"); }, DIR_DUMP_NOT_OPENED},
        {"a link under the new dump's name", [](const test::TempDir& d, const std::string& outside) {
             test::writeFile(outside, "");
             symlink(outside.c_str(), (d / "qelvor.shd.new").c_str()); }, 0},
    };
    for (const ExistingCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::TempDir elsewhere;
        test::CapturedContext context;
        std::string outside = elsewhere / "target";
        test::writeFile(dir / "f", "");
        c.setUp(dir, outside);
        bool outsideExisted = test::fileExists(outside);
        std::string outsideBefore = contentOf(outside);
        std::string dumpBefore = contentOf(dir / "qelvor.shd");
        std::string newBefore = contentOf(dir / "qelvor.shd.new");

        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), 0), c.code);

        // Nothing outside the directory is ever written, and no link is written through.
        EXPECT_EQ(test::fileExists(outside), outsideExisted);
        EXPECT_EQ(contentOf(outside), outsideBefore);
        if (c.code == 0) {
            EXPECT_EQ(context.console(), dir.path() + "\n    f\n");
            EXPECT_FALSE(isSymlink(dir / "qelvor.shd"));
            EXPECT_EQ(test::withoutChecks(contentOf(dir / "qelvor.shd")).substr(0, SIGNATURE.size() + 6),
                      SIGNATURE + "\r\n<f>\r");
            EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
        } else {
            EXPECT_EQ(context.console(), dir.path() +
                                             "\n- unable to find or open dump file\n"
                                             "- error 3215\n");
            EXPECT_EQ(contentOf(dir / "qelvor.shd"), dumpBefore);
            EXPECT_EQ(contentOf(dir / "qelvor.shd.new"), newBefore);
            EXPECT_EQ(context.counters().backupDirErrors, 1u);
        }
    }
}

// A new dump that another run holds (its flock, as a backup that writes it holds it) is that
// run's: a backup and a clean say so once for the directory and leave it and the dump alone.
// Once nobody holds it, it is a leftover, which both remove.
TEST(DirectoryBackupLock, HeldNewDumpIsAnotherRunsAndAFreeOneIsALeftover) {
    const std::string oldDump = SIGNATURE + "\r\n<old>\r\n#\r\n";
    const std::string begun = SIGNATURE + "\r\n<cut";
    struct Case {
        const char* what;
        ModeFlags flags;
        const char* operationLines;  // after the echo, when nobody holds the new dump
    } cases[] = {
        {"backup", 0, "    f\n"},
        {"clean", MODE_CLEAN, ""},
        {"restore and clean", MODE_RESTORE | MODE_CLEAN,
         "    old\n- notice: the dump has no check lines, so damage to it cannot be detected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::writeFile(dir / "f", "");
        test::writeFile(dir / "qelvor.shd", oldDump);
        test::writeFile(dir / "qelvor.shd.new", begun);
        {
            test::CapturedContext context;
            int held = open((dir / "qelvor.shd.new").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
            EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), c.flags),
                      DIR_NEW_DUMP_IN_USE);
            close(held);
            EXPECT_EQ(context.console(), dir.path() + "\n- error 3216\n");
            EXPECT_EQ(contentOf(dir / "qelvor.shd"), oldDump);
            EXPECT_EQ(contentOf(dir / "qelvor.shd.new"), begun);
        }
        test::CapturedContext context;
        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), c.flags), 0);
        EXPECT_EQ(context.console(), dir.path() + "\n" + c.operationLines);
        EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
        EXPECT_EQ(test::fileExists(dir / "qelvor.shd"), c.flags == 0);
    }
}

// While a backup writes its new dump, the dump is unshared: no one else can take it, and it is
// readable by its owner alone.
TEST(DirectoryBackupLock, NewDumpIsHeldAndPrivateWhileItIsWritten) {
    test::TempDir dir;
    std::string newDump = dir / "qelvor.shd.new";
    platform::FileSystem& files = platform::systemFileSystem();
    NewDumpFile file;
    ASSERT_EQ(createNewDump(files, newDump.c_str(), &file), 0);
    struct stat st {};
    ASSERT_EQ(lstat(newDump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    int other = open(newDump.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(removeLeftoverNewDump(files, newDump.c_str()), DIR_NEW_DUMP_IN_USE);
    NewDumpFile second;
    EXPECT_EQ(createNewDump(files, newDump.c_str(), &second), DIR_NEW_DUMP_IN_USE);
    file.reset();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    EXPECT_EQ(removeLeftoverNewDump(files, newDump.c_str()), 0);
    EXPECT_FALSE(test::fileExists(newDump));
}

// The `call`th write of the new dump reaches it with `bytes` of its bytes at most: the disk is
// full.
FaultRule shortNewDumpWrite(uint32_t call, uint32_t bytes) {
    return FaultRule(Operation::FileWrite)
        .forPath("qelvor.shd.new")
        .onCall(call)
        .writingAtMost(bytes)
        .failingWith(ERROR_DISK_FULL);
}

// A dump that cannot be written or put in place whole never replaces the previous one.
TEST(DirectoryBackupReplacement, FailedWriteOrRenameKeepsThePreviousDump) {
    const std::string oldDump = SIGNATURE + "\r\n<old>\r\n#\r\n";
    struct Case {
        const char* what;
        void (*arm)(FaultyFileSystem& files);
    } cases[] = {
        {"the signature line does not reach the file",
         [](FaultyFileSystem& files) { files.addRule(shortNewDumpWrite(1, 5)); }},
        {"the records do not reach the file",
         [](FaultyFileSystem& files) { files.addRule(shortNewDumpWrite(2, 100)); }},
        {"the rename fails",
         [](FaultyFileSystem& files) {
             files.addRule(
                 FaultRule(Operation::ReplaceFile).onCall(1).failingWith(ERROR_ACCESS_DENIED));
         }},
        {"a write fails after a failed entry and a listing error",
         [](FaultyFileSystem& files) {
             files.addRule(shortNewDumpWrite(2, 10));
             // The listing's fifth entry: its first comes with the search.
             files.addRule(
                 FaultRule(Operation::ListingNext).onCall(4).failingWith(ERROR_ACCESS_DENIED));
             files.addRule(FaultRule(Operation::OpenEntryStreams)
                               .forPath("/f")
                               .failingWith(ERROR_ACCESS_DENIED));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        FaultyFileSystem files(platform::systemFileSystem());
        test::CapturedContext context(files);
        test::writeFile(dir / "f", "");
        test::writeFile(dir / "qelvor.shd", oldDump);
        c.arm(files);
        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), 0), DIR_DUMP_NOT_WRITTEN);
        files.clearRules();
        std::string console = context.console();
        EXPECT_TRUE(beginsWith(console, dir.path() + "\n"));
        EXPECT_EQ(console.substr(console.size() - 13), "- error 3213\n");
        EXPECT_EQ(test::readFile(dir / "qelvor.shd"), oldDump);
        EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
        EXPECT_EQ(context.counters().backupDirErrors, 1u);

        // The same context backs up the next directory normally.
        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), 0), 0);
        EXPECT_EQ(recordNames(test::readFile(dir / "qelvor.shd")), (std::set<std::string>{"f"}));
    }
}

// A listing that breaks off leaves entries out of the new dump: it never replaces the old one.
TEST_F(DirectoryProcessor, ListingErrorEndsWith3212AfterTheEntriesAndKeepsThePreviousDump) {
    for (const char* name : {"a", "b", "c", "d"}) test::writeFile(dir / name, "");
    const std::string oldDump = SIGNATURE + "\r\n<a>\r\n#\r\n<b>\r\n#\r\n";
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous);
        FaultyFileSystem files(platform::systemFileSystem());
        test::CapturedContext context(files);
        if (previous) test::writeFile(dumpPath(), oldDump);
        // The listing's fifth entry: its first comes with the search.
        files.addRule(FaultRule(Operation::ListingNext).onCall(4).failingWith(ERROR_ACCESS_DENIED));
        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), 0),
                  DIR_LISTING_FAILED);
        std::vector<std::string> lines = splitLines(context.console());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), dir.path());
        EXPECT_EQ(lines.back(), "- error 3212");
        for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(beginsWith(lines[i], "    "));
        EXPECT_LT(lines.size() - 2, 4u);  // not every entry was reached
        EXPECT_EQ(test::fileExists(dumpPath()), previous);
        if (previous) {
            EXPECT_EQ(dump(), oldDump);
        }
        EXPECT_FALSE(test::fileExists(dir / "qelvor.shd.new"));
        EXPECT_EQ(context.counters().backupDirErrors, 1u);
        if (test::fileExists(dumpPath())) unlink(dumpPath().c_str());
    }
}

// A verify whose listing breaks off cannot tell which entries lack a record: the directory fails
// with the backup's listing error, after the lines of the entries read before the break, with a
// dump and without one.
TEST_F(DirectoryProcessor, VerifyWhoseListingBreaksOffEndsWith3212) {
    for (const char* name : {"a", "b", "c", "d"}) test::writeFile(dir / name, "");
    test::setUserAttribute(dir / "a", "k", "v");
    for (bool withDump : {true, false}) {
        SCOPED_TRACE(withDump);
        if (withDump) {
            ASSERT_EQ(run(0), 0);
        } else {
            unlink(dumpPath().c_str());
        }
        FaultyFileSystem faulty(platform::systemFileSystem());
        test::CapturedContext verifying(faulty);
        // The listing's third entry: its first comes with the search.
        faulty.addRule(FaultRule(Operation::ListingNext).onCall(2).failingWith(ERROR_READ_FAULT));
        EXPECT_EQ(verifying.rc().directories().processDirectory(dir.path().c_str(), MODE_VERIFY),
                  DIR_LISTING_FAILED);
        std::vector<std::string> lines = splitLines(verifying.console());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), dir.path());
        EXPECT_EQ(lines.back(), "- error 3212");
        EXPECT_EQ(verifying.counters().restoreDirErrors, 1u);
        EXPECT_EQ(faulty.injected(), 1) << "the one break is reported";
    }
}

TEST_F(DirectoryProcessor, DirectoryThatCannotBeListedEndsWith3210Alone) {
    test::writeFile(dir / "file", "");
    // A missing directory and a regular file given as a directory end alike: the listing cannot
    // start, so no entry or dump is touched and the error follows the echo directly.
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        test::CapturedContext context;
        EXPECT_EQ(context.rc().directories().processDirectory(path.c_str(), 0), DIR_SEARCH_FAILED);
        EXPECT_EQ(context.console(), path + "\n- error 3210\n");
        EXPECT_EQ(context.counters().backupDirErrors, 1u);
    }
}

TEST_F(DirectoryProcessor, FailedEntriesGetErrorLinesAndCountTheDirectoryOnce) {
    test::writeFile(dir / "bad1", "");
    test::writeFile(dir / "bad2", "");
    test::writeFile(dir / "good", "");
    files.addRule(
        FaultRule(Operation::OpenEntryStreams).forPath("/bad").failingWith(ERROR_ACCESS_DENIED));
    EXPECT_EQ(run(0), 0);
    std::vector<std::string> lines = splitLines(context.console());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
              (std::set<std::string>{"error 2001 at : bad1", "error 2001 at : bad2", "    good"}));
    EXPECT_EQ(recordNames(dump()), (std::set<std::string>{"bad1", "bad2", "good"}));
    EXPECT_EQ(context.counters().backupDirErrors, 1u);
    EXPECT_EQ(context.counters().fileErrors, 2u);
}

// A dump's lines cannot carry a CR or LF: such an entry gets an error line (each break shown as
// '/') and no record, whatever it holds, and the entries beside it are recorded as ever.
TEST_F(DirectoryProcessor, NamesWithLineBreaksGetAnErrorAndNoRecord) {
    for (const char* name : {"cr\rname", "lf\nname", "\n", "both\r\n"}) {
        test::writeFile(dir / name, "data");
        test::setUserAttribute(dir / name, "secret", "value");
    }
    test::writeFile(dir / "plain", "p");
    test::setUserAttribute(dir / "plain", "tag", "value");
    EXPECT_EQ(run(0), 0);
    std::vector<std::string> lines = splitLines(context.console());
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
              (std::set<std::string>{"error 2012 at : cr/name", "error 2012 at : lf/name",
                                     "error 2012 at : /", "error 2012 at : both//", "  * plain"}));
    EXPECT_EQ(recordNames(dump()), (std::set<std::string>{"plain"}));
    EXPECT_EQ(dump().find("secret"), std::string::npos);
    EXPECT_EQ(context.counters().backupDirErrors, 1u);
    EXPECT_EQ(context.counters().fileErrors, 4u);
    EXPECT_EQ(context.counters().filesDumped, 1u);
}

// Entries with named streams that the switches leave out are counted in the summary, with the
// switch that takes them in; entries without streams, and those taken in, are not. The run
// still succeeds.
TEST(DirectoryBackup, SummarySaysWhatTheSwitchesLeftOutWithNamedStreams) {
    struct Case {
        std::vector<std::string> switches;
        const char* leftOutLine;  // "" for none
    } cases[] = {
        {{"/B"}, "Left out with named streams: 2 dirs. (/D takes them in), "
                 "1 hidden or system files or dirs. (/H takes them in)."},
        {{"/B", "/D"}, "Left out with named streams: 1 hidden or system files or dirs. "
                       "(/H takes them in)."},
        {{"/B", "/H", "/K"}, "Left out with named streams: 2 dirs. (/D takes them in), "
                             "1 encrypted files (taken in without /K)."},
        {{"/B", "/D", "/H"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.switches));
        test::TempDir dir;
        test::writeFile(dir / ".bashrc", "alias ll='ls -l'");
        test::setUserAttribute(dir / ".bashrc", "important", "yes");
        test::writeFile(dir / ".plain", "no streams");
        test::writeFile(dir / "vault", "sealed");
        test::setUserAttribute(dir / "vault", "key", "k");
        test::makeDirectory(dir / "tagged");
        test::setUserAttribute(dir / "tagged", "colour", "red");
        test::makeDirectory(dir / "also-tagged");
        test::setUserAttribute(dir / "also-tagged", "colour", "blue");
        test::makeDirectory(dir / "bare");
        FaultyFileSystem files(platform::systemFileSystem());
        files.addAttributes("vault", FILE_ATTRIBUTE_ENCRYPTED);
        std::vector<std::string> arguments = c.switches;
        arguments.push_back(dir.path());
        test::RunResult run = test::runInProcess(arguments, files);
        EXPECT_EQ(run.exitCode, 0);
        std::vector<std::string> lines = test::consoleLines(run.output);
        size_t found = 0;
        for (const std::string& line : lines) {
            if (line.rfind("Left out", 0) == 0) {
                ++found;
                EXPECT_EQ(line, c.leftOutLine);
            }
        }
        EXPECT_EQ(found, c.leftOutLine[0] == '\0' ? 0u : 1u);
    }
}

// ---- Paths at the limit ----------------------------------------------------------------------

// Every error of a directory stands under its echo line, those of paths that do not fit too.
TEST(DirectoryPaths, PathsTooLongEndEveryOperationUnderItsEcho) {
    // A path may have MAX_PATH - 1 characters, the last place being for the terminator. This one
    // is a character too long by itself; the next fits but leaves no room for a separator, and the
    // third has its separator but no room for a search pattern.
    const std::string tooLong(MAX_PATH, 'a');
    const std::string noRoomForSeparator(MAX_PATH - 1, 'a');
    const std::string noRoomForPattern = std::string(MAX_PATH - 2, 'a') + "/";
    // The path has MAX_PATH - 10 characters with its separator. The 10 of "qelvor.shd" bring it to
    // MAX_PATH, one more than fits.
    const std::string noRoomForDumpName = std::string(MAX_PATH - 11, 'a') + "/";  // 10 too many
    struct Case {
        std::string path;
        ModeFlags flags;
        int32_t code;
    } cases[] = {
        {tooLong, 0, DIR_PATH_TOO_LONG},
        {tooLong, MODE_RESTORE, DIR_PATH_TOO_LONG},
        {noRoomForSeparator, MODE_CLEAN, DIR_PART_TOO_LONG},
        {noRoomForSeparator, 0, DIR_PART_TOO_LONG},
        {noRoomForPattern, 0, DIR_PATTERN_TOO_LONG},
        {noRoomForPattern, MODE_RESTORE, DIR_DUMP_PATH_TOO_LONG},
        {noRoomForDumpName, MODE_RESTORE | MODE_CLEAN, DIR_DUMP_PATH_TOO_LONG},
        {noRoomForDumpName, 0, DIR_SEARCH_FAILED},  // a backup lists the directory first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " " + std::to_string(c.flags));
        test::CapturedContext context;
        EXPECT_EQ(context.rc().directories().processDirectory(c.path.c_str(), c.flags), c.code);
        // The whole console is the echo and one error line, and the number in that line is the
        // returned code itself.
        EXPECT_EQ(context.console(), c.path + "\n- error " + std::to_string(c.code) + "\n");
        const RunCounters& n = context.counters();
        // A failure is counted under the operation that was asked for. Restore and clean together
        // count it in both of their counters, and a backup, with flags 0, only in its own.
        EXPECT_EQ(n.backupDirErrors, c.flags == 0 ? 1u : 0u);
        EXPECT_EQ(n.restoreDirErrors, (c.flags & MODE_RESTORE) ? 1u : 0u);
        EXPECT_EQ(n.cleanDirErrors, (c.flags & MODE_CLEAN) ? 1u : 0u);
    }
    // One character less and the dump path fits: the restore looks for the dump.
    const std::string dumpNameFits = std::string(MAX_PATH - 12, 'a') + "/";
    test::CapturedContext context;
    EXPECT_EQ(context.rc().directories().processDirectory(dumpNameFits.c_str(), MODE_RESTORE),
              DIR_DUMP_NOT_OPENED);
    EXPECT_EQ(context.console(),
              dumpNameFits + "\n- unable to find or open dump file\n- error 3215\n");
}

TEST(DirectoryPaths, EntryPathsAtTheLimitInARealDeepDirectory) {
    test::TempDir root;
    const size_t newDumpName = 14;  // "qelvor.shd.new"
    // The directory part (path and separator) leaves room for the new dump's name exactly.
    std::string deep = test::deepDirectory(root.path(), MAX_PATH - 1 - newDumpName - 1);
    const std::string fits(MAX_PATH - 1 - deep.size() - 1, 'n');
    const std::string tooLong = fits + "n";
    test::createFileIn(deep, fits);
    test::createFileIn(deep, tooLong);

    test::CapturedContext context;
    EXPECT_EQ(context.rc().directories().processDirectory(deep.c_str(), 0), DIR_ENTRY_PATH_TOO_LONG);
    std::vector<std::string> lines = splitLines(context.console());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], deep);
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.begin() + 3),
              (std::set<std::string>{"    " + fits, "error 3208 at : " + tooLong}));
    EXPECT_EQ(lines[3], "- error 3208");
    // The dump is complete and holds the entry that fits; the other is left out, never cut.
    EXPECT_EQ(recordNames(test::readFile(deep + "/qelvor.shd")), (std::set<std::string>{fits}));
    EXPECT_EQ(context.counters().backupDirErrors, 1u);
    EXPECT_EQ(context.counters().fileErrors, 0u);
    test::removeFileIn(deep, tooLong);

    // One level deeper by one byte: the dump's name still fits, the new dump's does not.
    std::string deeper = test::deepDirectory(root.path() + "/x", deep.size() + 1);
    test::CapturedContext backup;
    EXPECT_EQ(backup.rc().directories().processDirectory(deeper.c_str(), 0), DIR_DUMP_PATH_TOO_LONG);
    EXPECT_EQ(backup.console(), deeper + "\n- error 3204\n");
    test::CapturedContext restore;
    EXPECT_EQ(restore.rc().directories().processDirectory(deeper.c_str(), MODE_RESTORE), DIR_DUMP_NOT_OPENED);
    EXPECT_EQ(restore.console(),
              deeper + "\n- unable to find or open dump file\n- error 3215\n");
}

// ---- Restore and clean ---------------------------------------------------------------------

TEST(DirectoryRestoreAndClean, EveryOutcomeAndItsCounters) {
    const std::string validDump =
        test::dumpText(test::fileRecord("f", test::namedStream("s", "restored")));
    struct Case {
        const char* what;
        std::string dump;  // empty: no dump file
        ModeFlags flags;
        bool failDelete;
        int32_t code;
        std::string lines;  // after the echo
        bool dumpRemains;
        bool restored;
    } cases[] = {
        {"restore", validDump, MODE_RESTORE, false, 0,
         "    f\n* restoring streams ...\n", true, true},
        {"restore and clean", validDump, MODE_RESTORE | MODE_CLEAN, false, 0,
         "    f\n* restoring streams ...\n", false, true},
        {"clean", validDump, MODE_CLEAN, false, 0, "", false, false},
        {"clean without a dump", "", MODE_CLEAN, false, DIR_DUMP_NOT_OPENED,
         "- unable to find or open dump file\n- error 3215\n", false, false},
        {"restore without a dump", "", MODE_RESTORE, false, DIR_DUMP_NOT_OPENED,
         "- unable to find or open dump file\n- error 3215\n", false, false},
        {"restore of a short file", SIGNATURE.substr(0, 30), MODE_RESTORE, false,
         DIR_DUMP_NOT_OPENED, "- unable to find or open dump file\n- error 3215\n", true, false},
        {"clean of a file that is no dump", "[StreamDumpFileCreatedByQELVOr]\r\n", MODE_CLEAN,
         false, DIR_DUMP_NOT_OPENED, "- unable to find or open dump file\n- error 3215\n", true,
         false},
        {"clean whose delete fails", validDump, MODE_CLEAN, true, DIR_DUMP_NOT_DELETED,
         "- unable to find or delete dump file\n- error 3100\n", true, false},
        {"restore and clean whose delete fails", validDump, MODE_RESTORE | MODE_CLEAN, true,
         DIR_DUMP_NOT_DELETED,
         "    f\n* restoring streams ...\n- unable to find or delete dump file\n- error 3100\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        FaultyFileSystem files(platform::systemFileSystem());
        test::CapturedContext context(files);
        test::writeFile(dir / "f", "");
        if (!c.dump.empty()) test::writeFile(dir / "qelvor.shd", c.dump);
        if (c.failDelete) {
            files.addRule(FaultRule(Operation::RemoveFile)
                              .forPath("qelvor.shd")
                              .onCall(1)
                              .failingWith(ERROR_ACCESS_DENIED));
        }

        EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), c.flags), c.code);
        EXPECT_EQ(context.console(), dir.path() + "\n" + c.lines);
        EXPECT_EQ(test::fileExists(dir / "qelvor.shd"), c.dumpRemains);
        if (c.dumpRemains) {
            EXPECT_EQ(test::readFile(dir / "qelvor.shd"), c.dump);
        }
        EXPECT_EQ(test::userAttributes(dir / "f").count("s"), c.restored ? 1u : 0u);
        const RunCounters& n = context.counters();
        bool failed = c.code != 0;
        EXPECT_EQ(n.dumpFilesDeleted, (c.flags & MODE_CLEAN) && !failed ? 1u : 0u);
        EXPECT_EQ(n.restoreDirErrors, (c.flags & MODE_RESTORE) && failed ? 1u : 0u);
        EXPECT_EQ(n.cleanDirErrors, (c.flags & MODE_CLEAN) && failed ? 1u : 0u);
        EXPECT_EQ(n.backupDirErrors, 0u);
    }
}

}  // namespace
