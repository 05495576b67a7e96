// Restores from dump files written by hand into real directories, with real user attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "support/captured_context.h"
#include "support/child_process.h"
#include "support/dump_text.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

using Attributes = std::map<std::string, std::string>;
using test::FaultRule;
using test::FaultyFileSystem;
using test::Operation;

// Names only one level deep. Directory iteration has no fixed order, so the names go into a set
// that tests can compare whole, and a stray file or directory left by a restore shows up as an
// extra entry.
std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Writes `records` as the dump of `directory` (with its checks, unless `unchecked`, as a
// backup wrote dumps before they checked themselves) and restores it.
int32_t restoreFrom(test::CapturedContext& context, const std::string& directory,
                    const std::string& records, ModeFlags flags = MODE_RESTORE,
                    bool unchecked = false) {
    test::writeFile(directory + "/qelvor.shd",
                    unchecked ? test::uncheckedDumpText(records) : test::dumpText(records));
    return context.rc().directories().processDirectory(directory.c_str(), flags);
}

class StreamRestorerTest : public ::testing::Test {
protected:
    int32_t restore(const std::string& records) { return restoreFrom(context, dir.path(), records); }
    // The first line of a restore's console output is the directory exactly as it was passed in.
    std::string echo() const { return dir.path() + "\n"; }

    test::TempDir dir;
    FaultyFileSystem files{platform::systemFileSystem()};
    test::CapturedContext context{files};
};

TEST_F(StreamRestorerTest, FormatExampleRecreatesTheTagStreamAndKeepsEverythingElse) {
    std::string file = dir / "notes.txt";
    test::writeFile(file, "hello");
    // The old value is longer than the new one, so writing over its start without cutting it off
    // would leave a tail behind and fail the comparison of the attributes below.
    test::setUserAttribute(file, "tag", "an older and longer value");
    test::setModificationTime(file, 1123456789, 123456789);  // finer than 100 ns

    int32_t code = restore(test::fileRecord(
        "notes.txt", test::streamBlock(1, "", "hello") + test::namedStream("tag", "hi\r\n")));

    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::userAttributes(file), (Attributes{{"tag", "hi\r\n"}}));
    EXPECT_EQ(test::readFile(file), "hello");
    EXPECT_EQ(context.console(), echo() + ("    notes.txt\n* restoring streams ...\n"));
    EXPECT_EQ(context.counters().streamsRestored, 1u);
    EXPECT_EQ(context.counters().filesRestored, 1u);
    EXPECT_EQ(context.counters().restoreDirErrors, 0u);
    struct timespec time = test::modificationTime(file);
    EXPECT_EQ(time.tv_sec, 1123456789);
    // A time carried through 100 ns units would come back as 123456700, so this holds only if the
    // full nanoseconds are put back.
    EXPECT_EQ(time.tv_nsec, 123456789);
    EXPECT_TRUE(test::fileExists(dir / "qelvor.shd"));  // a restore never changes its dump
}

TEST_F(StreamRestorerTest, DumpOfTheSignatureAloneRestoresNothingAndPrintsOnlyTheEcho) {
    EXPECT_EQ(restore(""), 0);
    EXPECT_EQ(context.console(), echo());
    EXPECT_EQ(context.counters().streamsRestored, 0u);
    EXPECT_EQ(context.counters().filesRestored, 0u);
}

// Of the four records, "g" carries only main data, so its name is printed without the streams line
// and is not counted. The two records for "f" count separately, which makes three. The name "a>b"
// shows that the first '>' in a file line does not end the name.
TEST_F(StreamRestorerTest, FileLinesPrintTheirNameAndCountEveryRecordThatRecreatesAStream) {
    test::writeFile(dir / "f", "");
    test::writeFile(dir / "g", "");
    test::writeFile(dir / "a>b", "");
    std::string records = test::fileRecord("f", test::namedStream("one", "1")) +
                          test::fileRecord("f", test::namedStream("two", "22")) +
                          test::fileRecord("g", test::streamBlock(1, "", "")) +
                          test::fileRecord("a>b", test::namedStream("x", "y"));
    EXPECT_EQ(restore(records), 0);
    EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"one", "1"}, {"two", "22"}}));
    EXPECT_EQ(test::userAttributes(dir / "g"), Attributes{});
    EXPECT_EQ(test::userAttributes(dir / "a>b"), (Attributes{{"x", "y"}}));
    EXPECT_EQ(context.console(),
              echo() + ("    f\n* restoring streams ...\n    f\n* restoring streams ...\n"
                                  "    g\n    a>b\n* restoring streams ...\n"));
    EXPECT_EQ(context.counters().filesRestored, 3u);
    EXPECT_EQ(context.counters().streamsRestored, 3u);
}

// One record for the file "f", bent in one way; what "f" holds afterwards.
struct ReadingCase {
    const char* rule;
    std::string records;
    Attributes expected;
    bool uncheckedOnly = false;  // the check lines would follow the case's last line
};

// `size` is what the header claims, not a measured length, so a case can make it disagree with its
// data lines. The name length is in bytes: ":x:$DATA" has 8 UTF-16 units and is entered as 16.
std::string headerOf(uint32_t id, const std::string& wideName, size_t size, bool upper = false) {
    return test::hexLines('@', test::headerBytes(id, size, static_cast<uint32_t>(wideName.size())),
                          false, upper);
}

// A stream block with hand-written data lines that decode to `size` bytes.
std::string streamOf(const std::string& name, const std::string& dataLines, size_t size) {
    // Widened once and used for both the header and the '$' lines, so the name length always
    // matches and only the data can disagree with the header.
    std::string wide = test::utf16(name);
    return "# Stream 2. alternate data\n" + headerOf(4, wide, size) +
           test::hexLines('$', wide, true) + dataLines;
}

// A file whose streams "cut" and "long" hold "before".
void writeFileWithOldValues(const std::string& path) {
    // Both attributes are set for either size mismatch case: one is the stream under test, the
    // other shows that its neighbour is left alone too.
    test::writeFile(path, "");
    test::setUserAttribute(path, "cut", "before");
    test::setUserAttribute(path, "long", "before");
}

std::vector<ReadingCase> readingCases() {
    std::string xName = test::utf16(":x:$DATA");
    std::string nineteen = test::headerBytes(4, 1, 16).substr(0, 19);
    std::string twentyOne = test::headerBytes(4, 1, 16) + "\x01";
    return {
        {"upper-case hex digits",
         "<f>\n# s\n" + headerOf(4, xName, 3, true) + test::hexLines('$', xName, true, true) +
             test::hexLines('%', "\xab\xcd\xef", true, true) + "#\n",
         {{"x", "\xab\xcd\xef"}}},
        {"blanks after the closing '>'",
         "<f> \t  \n" + test::namedStream("x", "v") + "#\n", {{"x", "v"}}},
        {"empty lines inside a block and between records",
         "\n\n<f>\n\n" + streamOf(":x:$DATA", "% 61 62\n\n\n% 63\n", 3) + "\n#\n\n",
         {{"x", "abc"}}},
        {"NUL bytes within lines",
         std::string("<f\0>\n", 5) + streamOf(":x:$DATA", std::string("% 6\0" "1 6\0" "2\n", 10), 2) +
             "#\n",
         {{"x", "ab"}}},
        {"a continuation line continues its block without its first character",
         "<f>\n" + streamOf(":x:$DATA", "% 01 02\n3 04 05\nz06\n", 5) + "#\n",
         {{"x", "\x01\x02\x04\x05\x06"}}},
        {"a named stream of size 0 is created empty",
         "<f>\n" + test::namedStream("empty", "") + "#\n", {{"empty", ""}}},
        {"a last data line without a comment after it is still written",
         "<f>\n" + streamOf(":x:$DATA", "% 61 62\n", 2), {{"x", "ab"}}},
        {"a last line without a line end is dropped",
         "<f>\n" + streamOf(":x:$DATA", "% 61 62\n% 63", 2), {{"x", "ab"}}, true},
        {"the text column and fillers are never decoded",
         "<f>\n" + streamOf(":x:$DATA", "% 61 -- 62 # 63\n", 1) + "#\n", {{"x", "a"}}},
        {"a header of 19 bytes keeps its stream from being created",
         "<f>\n# s\n" + test::hexLines('@', nineteen) + test::hexLines('$', xName, true) +
             "% 61\n#\n",
         {}},
        {"a header of 21 bytes keeps its stream from being created",
         "<f>\n# s\n" + test::hexLines('@', twentyOne) + test::hexLines('$', xName, true) +
             "% 61\n#\n",
         {}},
        {"security, attributes, reparse data, object ids and main data are never written",
         "<f>\n" + test::streamBlock(3, "", "sec") + test::streamBlock(2, "", "ea") +
             test::streamBlock(8, "", "rp") + test::streamBlock(7, "", "oid") +
             test::streamBlock(1, "", "main") + test::streamBlock(3, ":s:$DATA", "named sec") +
             test::streamBlock(1, ":m:$DATA", "named main") + "#\n",
         {}},
        {"hex blocks before the first file line are dropped",
         test::namedStream("x", "v") + "#\n<f>\n#\n", {}},
        {"a malformed file line stops the streams that follow it",
         "<f>\n" + test::namedStream("a", "1") + "#\n<f\n" + test::namedStream("b", "2") +
             "#\n<>\n" + test::namedStream("c", "3") + "#\n",
         {{"a", "1"}}},
        {"a skip mark keeps the stream from being created",
         "<f>\n" + streamOf(":x:$DATA", "% 61\n% . 62\n% 63\n", 2) + "#\n", {}},
        {"'$DATA' in any letter case", "<f>\n" + test::streamBlock(4, ":x:$dAtA", "v") + "#\n",
         {{"x", "v"}}},
        {"a colon inside a stream name is kept",
         "<f>\n" + test::streamBlock(4, ":DosStream.a:b:$DATA", "v") + "#\n",
         {{"DosStream.a:b", "v"}}},
    };
}

// The same rules hold in a dump with checks and in one without.
TEST(StreamRestorerReading, ReadingRules) {
    for (const ReadingCase& c : readingCases()) {
        for (bool unchecked : {false, true}) {
            if (c.uncheckedOnly && !unchecked) continue;
            SCOPED_TRACE(std::string(c.rule) + (unchecked ? ", without checks" : ", checked"));
            test::TempDir dir;
            test::CapturedContext context;
            test::writeFile(dir / "f", "main data");
            EXPECT_EQ(restoreFrom(context, dir.path(), c.records, MODE_RESTORE, unchecked), 0);
            EXPECT_EQ(test::userAttributes(dir / "f"), c.expected);
            EXPECT_EQ(test::readFile(dir / "f"), "main data");
            EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"f", "qelvor.shd"}));
        }
    }
}

// A stream is set whole or not at all: each value goes out with one write, set at its commit,
// and a write that fails leaves the value that was there.
TEST_F(StreamRestorerTest, ValueIsWrittenOnceAndAFailedWriteKeepsTheOldValue) {
    test::LargeValueDir large;
    std::string file = large / "big";
    test::writeFile(file, "");
    std::string data;
    for (int i = 0; i < 8192 + 100; ++i) data += static_cast<char>(i * 7 + i / 256);
    std::string records = test::fileRecord("big", test::namedStream("big", data));

    test::setUserAttribute(file, "big", "previous");
    files.addRule(FaultRule(Operation::StreamWrite)
                      .forPath("/big")
                      .onCall(1)
                      .writingAtMost(0)
                      .failingWith(ERROR_DISK_FULL));
    EXPECT_EQ(restoreFrom(context, large.path(), records), 0);
    files.clearRules();
    EXPECT_EQ(test::userAttributes(file), (Attributes{{"big", "previous"}}));
    EXPECT_NE(context.console().find("error 3060 at : big:big\n"), std::string::npos);

    files.addRule(FaultRule(Operation::StreamWrite)
                      .forPath("/big")
                      .onCall(2)
                      .writingAtMost(0)
                      .failingWith(ERROR_DISK_FULL));
    EXPECT_EQ(restoreFrom(context, large.path(), records), 0);  // there is no second write
    files.clearRules();
    EXPECT_EQ(test::userAttributes(file)["big"], data);
}

// A failure of one file or stream names it and ends that file's record alone; a failure of the
// dump itself ends the directory's restore. Either way /C keeps the dump.
TEST(StreamRestorerErrors, FileErrorsEndTheirRecordAndDumpErrorsTheDirectory) {
    struct Case {
        const char* cause;
        int32_t code;
        // Arms the case's faults: on `files` where the seam has the call, else (a name's
        // conversion, a write the layer must see fail itself) on the system layer's own hooks.
        void (*arm)(const std::string& dir, FaultyFileSystem& files);
        std::string second;     // the record between "f" and "after"
        std::string errorLine;  // the error line the console shows
        bool dumpFailed;        // the directory's restore ends there
    };
    const std::string tooBig(65536 + 1, 'b');
    const Case cases[] = {
        {"the directory part does not convert", RESTORE_DIR_NOT_CONVERTED,
         [](const std::string&, FaultyFileSystem& files) {
             files.addRule(FaultRule(Operation::WidenPath)
                               .onCall(1)
                               .failingWith(ERROR_NO_UNICODE_TRANSLATION));
         },
         "", "- error 3051", true},
        {"reading the dump fails", RESTORE_READ_FAILED,
         [](const std::string&, FaultyFileSystem& files) {
             files.addRule(FaultRule(Operation::DumpRead)
                               .forPath("qelvor.shd")
                               .onCall(2)
                               .failingWith(ERROR_READ_FAULT));
         },
         "", "- error 3052", true},
        {"a stream beyond the attribute size limit", RESTORE_WRITE_FAILED,
         [](const std::string&, FaultyFileSystem&) {},
         test::fileRecord("g", test::namedStream("big", tooBig)), "error 3060 at : g:big", false},
        {"a value larger than the file system keeps (ext4: one block)", RESTORE_WRITE_FAILED,
         [](const std::string&, FaultyFileSystem&) {},
         test::fileRecord("g", test::namedStream("block", std::string(6000, 'v'))),
         "error 3060 at : g:block", false},
        {"a write that takes fewer bytes than asked", RESTORE_WRITE_SHORT,
         [](const std::string&, FaultyFileSystem& files) {
             files.addRule(FaultRule(Operation::StreamWrite)
                               .forPath("/g")
                               .onCall(1)
                               .writingAtMost(1)
                               .giving(platform::Failure::None, 0));
         },
         test::fileRecord("g", test::namedStream("s", "two")), "error 3061 at : g:s", false},
        {"a symbolic link where the file was", RESTORE_CREATE_FAILED,
         [](const std::string& dir, FaultyFileSystem&) {
             ASSERT_EQ(unlink((dir + "/g").c_str()), 0);
             ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/g").c_str()), 0);
         },
         test::fileRecord("g", test::namedStream("s", "v")), "error 3067 at : g:s", false},
        {"a FIFO where the file was", RESTORE_WRITE_FAILED,
         [](const std::string& dir, FaultyFileSystem&) {
             ASSERT_EQ(unlink((dir + "/g").c_str()), 0);
             ASSERT_EQ(mkfifo((dir + "/g").c_str(), 0644), 0);
         },
         test::fileRecord("g", test::namedStream("s", "v")), "error 3060 at : g:s", false},
        {"the file is gone", RESTORE_FILE_MISSING, [](const std::string&, FaultyFileSystem&) {},
         test::fileRecord("gone", test::namedStream("s", "v")), "error 3055 at : gone", false},
        {"a data block shorter than its header", RESTORE_SIZE_MISMATCH,
         [](const std::string& dir, FaultyFileSystem&) { writeFileWithOldValues(dir + "/g"); },
         "<g>\n" + streamOf(":cut:$DATA", "% 61 62\n", 3) + "#\n", "error 3062 at : g:cut", false},
        {"a data block longer than its header", RESTORE_SIZE_MISMATCH,
         [](const std::string& dir, FaultyFileSystem&) { writeFileWithOldValues(dir + "/g"); },
         "<g>\n" + streamOf(":long:$DATA", "% 61 62 63 64\n", 3) + "#\n", "error 3062 at : g:long",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        test::TempDir dir;
        FaultyFileSystem files(platform::systemFileSystem());
        test::CapturedContext context(files);
        test::writeFile(dir / "f", "");
        test::writeFile(dir / "target", "");
        test::writeFile(dir / "after", "");
        test::writeFile(dir / "g", "");
        c.arm(dir.path(), files);
        std::string records = test::fileRecord("f", test::namedStream("first", "1")) + c.second +
                              test::fileRecord("after", test::namedStream("late", "2"));
        int32_t result = restoreFrom(context, dir.path(), records, MODE_RESTORE | MODE_CLEAN);
        EXPECT_EQ(result, c.dumpFailed ? c.code : 0);
        std::string console = context.console();
        EXPECT_NE(console.find(c.errorLine + "\n"), std::string::npos) << console;
        bool firstRestored = !c.dumpFailed;  // the dump is read whole at its first read
        EXPECT_EQ(test::userAttributes(dir / "f").count("first"), firstRestored ? 1u : 0u);
        // A file's failure ends its record only: the next record is restored.
        EXPECT_EQ(test::userAttributes(dir / "after").count("late"), c.dumpFailed ? 0u : 1u);
        EXPECT_EQ(test::userAttributes(dir / "target"), Attributes{});
        if (c.code == RESTORE_SIZE_MISMATCH) {
            // A mis-sized stream is left as it was.
            EXPECT_EQ(test::userAttributes(dir / "g"),
                      (Attributes{{"cut", "before"}, {"long", "before"}}));
        }
        EXPECT_FALSE(test::fileExists(dir / "gone")) << "a restore never creates a file";
        EXPECT_TRUE(test::fileExists(dir / "qelvor.shd"));  // kept: not everything was restored
        const RunCounters& n = context.counters();
        EXPECT_EQ(n.restoreDirErrors, 1u);
        EXPECT_EQ(n.restoreFileErrors, c.dumpFailed ? 0u : 1u);
        EXPECT_EQ(n.cleanDirErrors, 1u);
        EXPECT_EQ(n.dumpFilesDeleted, 0u);
        EXPECT_EQ(n.streamsRestored, (firstRestored ? 1u : 0u) + (c.dumpFailed ? 0u : 1u));
    }
}

// Nothing is created for a record whose file does not exist: a deleted file, a deleted
// directory, a dump copied into the wrong directory. A record without a stream to re-create
// prints its file line alone, whether its file exists or not.
TEST_F(StreamRestorerTest, RecordsOfMissingFilesCreateNothing) {
    test::writeFile(dir / "kept", "");
    std::string records = test::fileRecord("notes.pdf", test::namedStream("author", "Ada")) +
                          test::fileRecord("subdir", test::namedStream("d", "x")) +
                          test::fileRecord("plain.txt", test::streamBlock(1, "", "")) +
                          test::fileRecord("kept", test::namedStream("k", "v"));
    EXPECT_EQ(restore(records), 0);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"kept", "qelvor.shd"}));
    EXPECT_EQ(test::userAttributes(dir / "kept"), (Attributes{{"k", "v"}}));
    EXPECT_EQ(context.console(), echo() + "    notes.pdf\nerror 3055 at : notes.pdf\n"
                                          "    subdir\nerror 3055 at : subdir\n"
                                          "    plain.txt\n"
                                          "    kept\n* restoring streams ...\n");
    // "notes.pdf" and "subdir" are two file errors, while the directory is counted once however
    // many of its files fail. "plain.txt" is missing too but asks for no stream, so it is no
    // error.
    EXPECT_EQ(context.counters().restoreFileErrors, 2u);
    EXPECT_EQ(context.counters().restoreDirErrors, 1u);
    EXPECT_EQ(context.counters().filesRestored, 1u);
}

// A read-only file gets its streams: the read-only state is lifted for the writes and put back,
// and the time stays as it was. Shown by the file's non-root owner, to whom the mode matters;
// a file of another user fails alone.
TEST_F(StreamRestorerTest, ReadOnlyFileOfItsOwnerGetsItsStreamsAndStaysReadOnly) {
    // Changing the owner of a file to another user takes root, and root itself would not be
    // stopped by mode 0444.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to an ordinary user";
    const uid_t nobody = 65534;
    std::string readOnly = dir / "ro.txt";
    std::string others = dir / "others.txt";
    test::writeFile(readOnly, "data");
    test::writeFile(others, "data");
    // "others.txt" comes first in the dump, so the success of "ro.txt" also shows that the run
    // continues after a file it may not write.
    test::writeFile(dir / "qelvor.shd",
                    test::dumpText(test::fileRecord("others.txt", test::namedStream("tag", "v")) +
                                   test::fileRecord("ro.txt", test::namedStream("tag", "v"))));
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // Set after the last write to the file, since a write would move the time. The change of owner
    // that follows leaves the modification time alone.
    test::setModificationTime(readOnly, 1000000000, 123456789);
    // The program runs as this user, so the directory is handed over as well. "others.txt" keeps
    // its owner and is the file that must fail.
    ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(readOnly.c_str(), nobody, nobody), 0);

    EXPECT_EQ(test::runProgramAsUser(nobody, {"/R", dir.path()}), 1);  // others.txt is not the user's
    EXPECT_EQ(test::userAttributes(others), Attributes{});
    EXPECT_EQ(test::userAttributes(readOnly), (Attributes{{"tag", "v"}}));
    struct stat st;
    ASSERT_EQ(stat(readOnly.c_str(), &st), 0);
    // The mask drops the file type bits. Exactly 0444 means that any write permission added for
    // the restore is gone again.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(test::modificationTime(readOnly).tv_sec, 1000000000);
    EXPECT_EQ(test::modificationTime(readOnly).tv_nsec, 123456789);
}

// widePath holds WIDE_PATH_UNITS units: the directory part, the file name, the stream name and
// the terminator. A directory of a few hundred bytes lets a file line's name reach its end.
class LongWidePath : public ::testing::Test {
protected:
    void SetUp() override {
        deep = root.path() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
        test::makeDirectory(deep);
        dirUnits = static_cast<int>(deep.size()) + 1;  // with the separator
    }
    // Restores a record for a file of `nameLength` 'n's with the stream ":x:$DATA".
    int32_t restoreName(int nameLength, std::string* console) {
        test::CapturedContext context;
        std::string name(static_cast<size_t>(nameLength), 'n');
        int32_t code = restoreFrom(context, deep, test::fileRecord(name, test::namedStream("x", "v")));
        *console = context.console();
        return code;
    }
    test::TempDir root;
    std::string deep;
    int dirUnits = 0;
};

TEST_F(LongWidePath, FileNamesAndStreamNamesMustFitTheWidePath) {
    const int streamUnits = 8;  // ":x:$DATA"
    // The units left after the directory and its separator. If this were 600, a name of 601 would
    // not fit, 600 would leave no unit for the stream, 593 would push the stream's eighth unit to
    // 601, 592 would use up all 600 without a terminator, and 591 + 8 + 1 is the longest that
    // fits.
    const int fill = WIDE_PATH_UNITS - dirUnits;
    struct Case {
        int nameLength;
        int32_t code;
    } cases[] = {
        {fill + 1, RESTORE_NAME_NOT_CONVERTED},             // the name itself does not fit
        {fill, RESTORE_NAME_TOO_LONG},                      // the first stream unit lies beyond
        {fill - streamUnits + 1, RESTORE_NAME_TOO_LONG},    // the last stream unit lies beyond
        {fill - streamUnits, RESTORE_PATH_TOO_LONG},        // only the terminator does not fit
        {fill - streamUnits - 1, RESTORE_CREATE_FAILED},    // it fits; the system refuses the path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        std::string console;
        EXPECT_EQ(restoreName(c.nameLength, &console), 0);
        // The name line comes before its conversion, the record's error line after it.
        std::string name(static_cast<size_t>(c.nameLength), 'n');
        // The stream name is part of the error line only once the whole path fitted and opening
        // was tried, and then without its ":$DATA" ending.
        std::string named = c.code == RESTORE_CREATE_FAILED ? name + ":x" : name;
        std::string expected = deep + "\n    " + name + "\nerror " + std::to_string(c.code) +
                               " at : " + named + "\n";
        EXPECT_EQ(console, expected);
    }
}

// A line longer than the line store is never one this program wrote: the restore ends there.
TEST_F(StreamRestorerTest, LineOfMoreThan4096BytesEndsTheRestore) {
    test::writeFile(dir / "f", "");
    test::writeFile(dir / "g", "");
    std::string fullLine = "%";
    // One '%' and 1365 groups of 3 bytes make 1 + 4095 = 4096, the longest line that is accepted.
    for (int i = 0; i < 1365; ++i) fullLine += " 61";  // 4096 bytes
    ASSERT_EQ(fullLine.size(), 4096u);
    // 4146 bytes in the dump, yet still accepted: NUL bytes are dropped and do not count towards
    // the limit.
    std::string withNuls = fullLine.substr(0, 100) + std::string(50, '\0') + fullLine.substr(100);

    EXPECT_EQ(restore("<f>\n" + streamOf(":x:$DATA", withNuls + "\n", 1365) + "#\n"), 0);
    EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"x", std::string(1365, 'a')}}));

    // A data line, a comment and a file line, each of 4097 bytes, one too many. The limit applies
    // whatever the line holds, even if the extra byte is only a blank.
    for (const std::string& longLine : {fullLine + " ", "#" + std::string(4096, 'c'),
                                        "<" + std::string(4095, 'g') + ">"}) {
        // Removes what the previous round restored, so that "kept" must come from this one.
        test::removeUserAttributes(dir / "f");
        // The stream of "f" is complete before the long line and stays restored. The return value
        // is the error code because this is a failure of the dump, not of one file.
        EXPECT_EQ(restore("<f>\n" + test::namedStream("x", "kept") + "#\n<g>\n" +
                          streamOf(":y:$DATA", "% 01\n", 2) + longLine + "\n% 02\n#\n"),
                  RESTORE_LINE_TOO_LONG);
        EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"x", "kept"}}));
    }
}

// A dump may name only files directly in its directory, and only their named data streams.
TEST_F(StreamRestorerTest, UnsafeFileNamesAreReportedAndNothingIsWrittenForThem) {
    test::makeDirectory(dir / "sub");
    test::writeFile(dir / "sub/x", "");
    test::writeFile(dir / "f", "");
    std::string stream = test::namedStream("s", "v") + "#\n";
    std::string records = "<f>\n" + stream + "<.>\n" + stream + "<..>\n" + stream + "<sub/x>\n" +
                          stream + "<>\n" + stream + "</>\n" + stream;
    EXPECT_EQ(restore(records), 0);
    EXPECT_EQ(context.console(),
              echo() + ("    f\n* restoring streams ...\n"
                                  "- unsafe file name skipped: .\n"
                                  "- unsafe file name skipped: ..\n"
                                  "- unsafe file name skipped: sub/x\n"
                                  "- unsafe file name skipped: /\n"));
    EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"s", "v"}}));
    EXPECT_EQ(test::userAttributes(dir.path()), Attributes{});
    EXPECT_EQ(test::userAttributes(dir / "sub"), Attributes{});
    EXPECT_EQ(test::userAttributes(dir / "sub/x"), Attributes{});
    // Their streams exist nowhere but in the dump: each skip counts as an error.
    EXPECT_EQ(context.counters().restoreDirErrors, 1u);
    EXPECT_EQ(context.counters().restoreFileErrors, 4u);
    EXPECT_EQ(context.counters().streamsRestored, 1u);
}

TEST_F(StreamRestorerTest, UnsafeStreamNamesAreNeverOpened) {
    const std::string unsafeNames[] = {
        "::$DATA", "::$data", ":$DATA", ":x:$INDEX_ALLOCATION", ":x", "x:$DATA", ":x:$DATAX",
        std::string(":a\0b:$DATA", 10), "",
    };
    test::writeFile(dir / "f", "main data");
    std::string blocks;
    for (const std::string& name : unsafeNames) blocks += test::streamBlock(4, name, "evil");
    // An attribute's name goes to the system apart from the file's path: '/' and '\' are
    // characters of it.
    for (const char* name : {":a/b:$DATA", ":a\\b:$DATA", ":/:$DATA"}) {
        blocks += test::streamBlock(4, name, "kept too");
    }
    blocks += test::namedStream("good", "kept");
    EXPECT_EQ(restore(test::fileRecord("f", blocks)), 0);

    std::string expected = "    f\n";
    // The empty name names no stream at all and is silently not re-created.
    for (size_t i = 0; i + 1 < sizeof unsafeNames / sizeof unsafeNames[0]; ++i) {
        expected += "- unsafe stream name skipped\n";
    }
    expected += "* restoring streams ...\n";
    EXPECT_EQ(context.console(), echo() + (expected));
    EXPECT_EQ(test::readFile(dir / "f"), "main data");
    EXPECT_EQ(test::userAttributes(dir / "f"),
              (Attributes{{"good", "kept"}, {"a/b", "kept too"}, {"a\\b", "kept too"},
                          {"/", "kept too"}}));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"f", "qelvor.shd"}));
    // The record counts once among the errors, however many of its streams were skipped.
    EXPECT_EQ(context.counters().restoreDirErrors, 1u);
    EXPECT_EQ(context.counters().restoreFileErrors, 1u);
}

}  // namespace

namespace {

// One stream that fails ends only that stream: the record's others are still set, and each
// failure is named.
TEST_F(StreamRestorerTest, AFailedStreamEndsOnlyItselfAndTheRecordsOthersAreSet) {
    test::writeFile(dir / "f", "");
    std::string records = "<f>\n" + streamOf(":a1:$DATA", "% 61\n", 2) +
                          test::namedStream("b2", "kept") +
                          streamOf(":a3:$DATA", "% 61 62 63\n", 2) +
                          test::namedStream("z9", "last") + "#\n";
    EXPECT_EQ(restoreFrom(context, dir.path(), records, MODE_RESTORE | MODE_CLEAN), 0);
    EXPECT_EQ(context.console(), echo() + "    f\nerror 3062 at : f:a1\n* restoring streams ...\n"
                                          "error 3062 at : f:a3\n"
                                          "- dump file kept, as not every stream was restored\n");
    EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"b2", "kept"}, {"z9", "last"}}));
    // The record counts once among the errors, and the dump stays for the streams it holds.
    EXPECT_EQ(context.counters().restoreFileErrors, 1u);
    EXPECT_EQ(context.counters().streamsRestored, 2u);
    EXPECT_TRUE(test::fileExists(dir / "qelvor.shd"));
}

// Stream blocks after a record's closing "#" (its next file line deleted) or before the first
// file line belong to no file: never written onto another one, reported once.
TEST_F(StreamRestorerTest, StreamsOutsideAnyRecordAreNeverWrittenOntoAnotherFile) {
    test::writeFile(dir / "a", "");
    test::writeFile(dir / "b", "");
    std::string withoutItsFileLine = test::fileRecord("lost", test::namedStream("x", "1"));
    withoutItsFileLine = withoutItsFileLine.substr(withoutItsFileLine.find('\n') + 1);
    std::string records = test::namedStream("first", "0") + "#\n" +
                          test::fileRecord("a", test::namedStream("mine", "a")) +
                          withoutItsFileLine + test::fileRecord("b", test::namedStream("y", "2"));
    EXPECT_EQ(restoreFrom(context, dir.path(), records, MODE_RESTORE | MODE_CLEAN), 0);
    EXPECT_EQ(test::userAttributes(dir / "a"), (Attributes{{"mine", "a"}}));
    EXPECT_EQ(test::userAttributes(dir / "b"), (Attributes{{"y", "2"}}));
    std::string console = context.console();
    EXPECT_EQ(console.find("- error 3058\n"), console.rfind("- error 3058\n")) << console;
    EXPECT_NE(console.find("- error 3058\n"), std::string::npos) << console;
    // The dump keeps what belongs to no file.
    EXPECT_TRUE(test::fileExists(dir / "qelvor.shd"));
    EXPECT_EQ(context.counters().restoreDirErrors, 1u);
}

// A dump without any check is read as before, with one notice for the directory.
TEST_F(StreamRestorerTest, ADumpWithoutChecksIsReadAsBeforeWithANotice) {
    test::writeFile(dir / "f", "");
    test::writeFile(dir / "qelvor.shd",
                    test::uncheckedDumpText(test::fileRecord("f", test::namedStream("s", "v"))));
    EXPECT_EQ(context.rc().directories().processDirectory(dir.path().c_str(), MODE_RESTORE), 0);
    EXPECT_EQ(context.console(),
              echo() + "    f\n* restoring streams ...\n- notice: the dump has no check lines, "
                       "so damage to it cannot be detected\n");
    EXPECT_EQ(test::userAttributes(dir / "f"), (Attributes{{"s", "v"}}));
    EXPECT_EQ(context.counters().restoreDirErrors, 0u);
}

// A skipped record keeps the dump with /R /C: its streams exist nowhere else.
TEST_F(StreamRestorerTest, RestoreAndCleanKeepsADumpWhoseRecordWasSkippedAsUnsafe) {
    test::writeFile(dir / "f", "");
    std::string records = test::fileRecord("f", test::namedStream("s", "v")) +
                          test::fileRecord("a/b", test::namedStream("s", "elsewhere"));
    EXPECT_EQ(restoreFrom(context, dir.path(), records, MODE_RESTORE | MODE_CLEAN), 0);
    EXPECT_NE(context.console().find("- dump file kept"), std::string::npos) << context.console();
    EXPECT_TRUE(test::fileExists(dir / "qelvor.shd"));
    EXPECT_EQ(context.counters().cleanDirErrors, 1u);
    EXPECT_EQ(context.counters().dumpFilesDeleted, 0u);
}

}  // namespace
