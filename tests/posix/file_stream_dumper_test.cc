// The file record of real files, directories, links and special files with real extended
// attributes; a fault-injecting file system over the real one only for the failures and the
// attributes a file system here cannot be made to show.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/deep_tree.h"
#include "support/dump_checks.h"
#include "support/dumper_rig.h"
#include "support/faulty_file_system.h"
#include "support/file_target.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"
#include "support/walk_steps.h"

namespace {

using test::FaultRule;
using test::Operation;

// ---- Files and their facts ---------------------------------------------------------------

// The record's time line as the file's own modification time gives it.
std::string lastWriteLine(const std::string& path) {
    return "# LastWriteTime: " + test::lastWriteTimeHex(path);
}

std::vector<std::string> listing(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}


// Lines joined as the sink writes them, each ending in CR LF.
// The same lines as the console shows them (LF line ends on Linux).
std::string consoleLines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) joined += t + "\n";
    return joined;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) joined += t + "\r\n";
    return joined;
}

// ---- The dumper under test ---------------------------------------------------------------


struct Dump {
    int32_t result = -1;
    bool hasNamedAlternateData = false;  // the dumper's answer for the entry line's mark
    std::string record;   // what reached the sink the record was written to
    std::string console;  // what reached the console sink (the record too, in the /U form)
};

class FileStreamDumperTest : public ::testing::Test {
protected:
    void SetUp() override { rig_ = std::make_unique<test::DumperRig>(files); }
    void TearDown() override { rig_.reset(); }

    test::DumperRig& run() { return *rig_; }
    std::string at(const std::string& name) const { return dir / name; }

    // The backup form: the record goes to the dump sink, the console lines to the console.
    Dump dumpToFile(const std::string& path) { return dumpWith(path, false); }
    // The /U form: the record and the console lines both go to the console sink.
    Dump dumpToConsole(const std::string& path) { return dumpWith(path, true); }

    test::TempDir dir;
    test::FaultyFileSystem files{platform::systemFileSystem()};

private:
    Dump dumpWith(const std::string& path, bool recordOnConsole) {
        test::TempDir captures;
        std::string recordPath = captures / "rec.out";
        std::string consolePath = captures / "con.out";
        test::FileTarget recordFile(recordPath);
        test::FileTarget consoleFile(consolePath);
        EXPECT_TRUE(recordFile.isOpen() && consoleFile.isOpen());
        test::DumperRig& r = run();
        r.records.attachPrimary(recordFile.file());
        r.console.attachPrimary(consoleFile.file());
        Dump dump;
        DumpResult result =
            r.dumper.dumpFileStreams(recordOnConsole ? r.console : r.records, path.c_str());
        dump.result = result.error;
        dump.hasNamedAlternateData = result.hasNamedAlternateData;
        r.records.detachPrimary();
        r.console.detachPrimary();
        dump.record = test::readFile(recordOnConsole ? consolePath : recordPath);
        dump.console = test::readFile(consolePath);
        // Every record ends in its check line and "#"; the rest is compared without it.
        expectCheckLineBeforeTheEnd(dump.record);
        dump.record = test::withoutChecks(dump.record);
        dump.console = test::withoutChecks(dump.console);
        return dump;
    }

    static void expectCheckLineBeforeTheEnd(const std::string& record) {
        std::string lineEnd = record.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        std::string closing = lineEnd + "#" + lineEnd;
        size_t end = record.rfind(closing);
        ASSERT_NE(end, std::string::npos) << record;
        size_t start = record.rfind(lineEnd, end - 1);
        start = start == std::string::npos ? 0 : start + lineEnd.size();
        // The record from its file line: only the console lines of an encrypted file's copy
        // stand before it.
        size_t fileLine = record.find("\n<") == std::string::npos ? 0 : record.find("\n<") + 1;
        if (record.compare(0, 1, "<") == 0) fileLine = 0;
        EXPECT_EQ(record.substr(start, end - start),
                  test::checkLineOf(record.substr(fileLine, end + closing.size() - fileLine)))
            << record;
    }

    std::unique_ptr<test::DumperRig> rig_;
};

// The information lines of a regular file that the owner may write.
std::vector<std::string> archiveFileHead(const std::string& name, const std::string& path) {
    return {"<" + name + ">", "# File attributes: 00000020", "#- Archive", lastWriteLine(path)};
}

// ---- The record of a file with one named stream ------------------------------------------

// A file holding `data` (fewer than 16 bytes) and the stream "tag" holding 68 69 0d 0a.
std::string makeTaggedFile(const std::string& path, const std::string& data) {
    test::writeFile(path, data);
    chmod(path.c_str(), 0644);
    test::setAttribute(path, "user.tag", "hi\r\n");
    return path;
}

// The stream blocks of a file made by makeTaggedFile, whose data size is `sizeByte` (two hex
// digits).
std::vector<std::string> taggedFileStreams(const std::string& sizeByte) {
    return {"# Stream 1. standard data",
            "@ 01 00 00 00 00 00 00 00 " + sizeByte + " 00 00 00 00 00 00 00",
            "@ 00 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
            "% ... dump skipped ...",
            "# Stream 2. alternate data",
            "@ 04 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00",
            "@ 14 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
            "$ 3a 00 74 00 61 00 67 00 3a 00 24 00 44 00 41 00 # :.t.a.g.:.$.D.A.",
            "$ 54 00 41 00 -- -- -- -- -- -- -- -- -- -- -- -- # T.A.",
            "% 68 69 0d 0a -- -- -- -- -- -- -- -- -- -- -- -- # hi.."};
}

// notes.txt: 5 bytes of data and the stream "tag".
std::string makeNotes(const std::string& path) { return makeTaggedFile(path, "hello"); }

std::vector<std::string> notesRecordLines(const std::string& path) {
    std::vector<std::string> record = archiveFileHead("notes.txt", path);
    std::vector<std::string> streams = taggedFileStreams("05");
    record.insert(record.end(), streams.begin(), streams.end());
    return record;
}

TEST_F(FileStreamDumperTest, RecordOfAFileWithOneNamedStreamIsTheFormatsExample) {
    std::string path = makeNotes(at("notes.txt"));
    int descriptors = test::openDescriptorCount();
    Dump dump = dumpToFile(path);
    EXPECT_EQ(dump.result, 0);
    std::vector<std::string> expected = notesRecordLines(path);
    expected.push_back("#");
    EXPECT_EQ(dump.record, lines(expected));
    EXPECT_EQ(dump.console, "");
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
}

TEST_F(FileStreamDumperTest, ConsoleFormIsTheSameRecord) {
    std::string path = makeNotes(at("notes.txt"));
    Dump dump = dumpToConsole(path);
    EXPECT_EQ(dump.result, 0);
    std::vector<std::string> expected = notesRecordLines(path);
    expected.push_back("#");
    EXPECT_EQ(dump.console, consoleLines(expected));
}

TEST_F(FileStreamDumperTest, CountsStreamsPerFileAndPerRun) {
    std::string two = at("two.txt");
    test::writeFile(two, "data");
    test::setAttribute(two, "user.first", "1");
    test::setAttribute(two, "user.second", "22");
    Dump first = dumpToFile(two);
    ASSERT_EQ(first.result, 0);
    const RunCounters& c = run().counters;
    EXPECT_EQ(c.filesDumped, 1u);
    EXPECT_EQ(c.streamsTotal, 3u);  // the main data and the two named streams
    EXPECT_EQ(c.namedStreamsTotal, 2u);
    EXPECT_EQ(c.filesWithNamed, 1u);
    EXPECT_EQ(c.altStreamsTotal, 2u);
    EXPECT_EQ(c.filesWithAlt, 1u);
    EXPECT_EQ(c.namedAltTotal, 2u);
    EXPECT_EQ(c.filesWithNamedAlt, 1u);
    EXPECT_EQ(c.fileErrors, 0u);
    EXPECT_NE(first.record.find("# Stream 3. "), std::string::npos);
    EXPECT_EQ(first.record.find("# Stream 4. "), std::string::npos);
    EXPECT_TRUE(first.hasNamedAlternateData);

    // The per-file counts start again; the run's go on adding up.
    std::string plain = at("plain.txt");
    test::writeFile(plain, "x");
    Dump second = dumpToFile(plain);
    ASSERT_EQ(second.result, 0);
    EXPECT_NE(second.record.find("# Stream 1. "), std::string::npos);
    EXPECT_EQ(second.record.find("# Stream 2. "), std::string::npos);
    EXPECT_FALSE(second.hasNamedAlternateData);
    EXPECT_EQ(c.filesDumped, 2u);
    EXPECT_EQ(c.streamsTotal, 4u);
    EXPECT_EQ(c.filesWithNamedAlt, 1u);

    // A third file with a named stream counts as a file with named streams of its own.
    std::string third = at("third.txt");
    test::writeFile(third, "y");
    test::setAttribute(third, "user.only", "3");
    ASSERT_EQ(dumpToFile(third).result, 0);
    EXPECT_EQ(c.filesWithNamed, 2u);
    EXPECT_EQ(c.filesWithAlt, 2u);
    EXPECT_EQ(c.filesWithNamedAlt, 2u);
}

TEST_F(FileStreamDumperTest, NamedStreamOfSizeZeroHasNoDataLines) {
    std::string path = at("empty-stream");
    test::writeFile(path, "");
    test::setAttribute(path, "user.e", "");
    Dump dump = dumpToFile(path);
    EXPECT_EQ(dump.result, 0);
    std::vector<std::string> expected = {
        "<empty-stream>", "# File attributes: 00000020", "#- Archive", lastWriteLine(path),
        // An empty main data stream still has its skip line.
        "# Stream 1. standard data",
        "@ 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "@ 00 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
        "% ... dump skipped ...",
        "# Stream 2. alternate data",
        "@ 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "@ 10 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
        "$ 3a 00 65 00 3a 00 24 00 44 00 41 00 54 00 41 00 # :.e.:.$.D.A.T.A.",
        "#"};
    EXPECT_EQ(dump.record, lines(expected));
    EXPECT_EQ(run().counters.namedAltTotal, 1u);
}

std::string bigValue() {
    std::string value;
    for (int i = 0; i < 4097; ++i) value.push_back(static_cast<char>('a' + i % 26));
    return value;
}

TEST_F(FileStreamDumperTest, StreamOfOneByteMoreThanABufferTakesTwoReads) {
    test::LargeValueDir big;  // ext4 without large attribute values keeps no 4 KiB value
    std::string path = big / "big";
    test::writeFile(path, "");
    test::setAttribute(path, "user.big", bigValue());
    ASSERT_FALSE(HasFatalFailure()) << "no file system here keeps a 4097-byte attribute value";
    Dump dump = dumpToFile(path);
    EXPECT_EQ(dump.result, 0);

    std::vector<std::string> got = test::crlfLines(dump.record);
    std::vector<std::string> data;
    for (const std::string& line : got) {
        if (line[0] == '%' && line != "% ... dump skipped ...") data.push_back(line);
    }
    ASSERT_EQ(data.size(), 257u);
    EXPECT_EQ(data[0], "% 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 # abcdefghijklmnop");
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(data[i].size(), 68u) << i;
    // Byte 4096 is 'a' + 4096 % 26 = 'o'.
    EXPECT_EQ(data[256], "% 6f -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- # o");
    EXPECT_EQ(got.back(), "#");
}

// ---- Directories, links and special files ------------------------------------------------

TEST_F(FileStreamDumperTest, DirectoryIsOpenedAndItsStreamsDumped) {
    std::string sub = at("sub");
    test::makeDirectory(sub);
    test::setAttribute(sub, "user.d", "x");
    std::vector<std::string> body = {
        "# File attributes: 00000010", "#- Directory", lastWriteLine(sub),
        "# Stream 1. alternate data",
        "@ 04 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00",
        "@ 10 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
        "$ 3a 00 64 00 3a 00 24 00 44 00 41 00 54 00 41 00 # :.d.:.$.D.A.T.A.",
        "% 78 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- # x", "#"};

    Dump dump = dumpToFile(sub);
    EXPECT_EQ(dump.result, 0);
    std::vector<std::string> expected = {"<sub>"};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(dump.record, lines(expected));

    // A path that ends in a separator is its own base name.
    Dump trailing = dumpToFile(sub + "/");
    EXPECT_EQ(trailing.result, 0);
    expected[0] = "<" + sub + "/>";
    EXPECT_EQ(trailing.record, lines(expected));
}

TEST_F(FileStreamDumperTest, EncryptedDirectoryIsReadItselfWithoutACopy) {
    std::string sub = at("vault");
    test::makeDirectory(sub);
    files.addAttributes("vault", FILE_ATTRIBUTE_ENCRYPTED);
    Dump dump = dumpToConsole(sub);
    EXPECT_EQ(dump.result, 0);
    EXPECT_EQ(dump.console, consoleLines({"<vault>", "# File attributes: 00004010",
                                   "#- Directory Encrypted", lastWriteLine(sub), "#"}));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"vault"});
}

TEST_F(FileStreamDumperTest, SymbolicLinkIsDumpedItselfWithItsReparseData) {
    std::string link = at("link");
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    test::writeFile(at("target.txt"), "not this one");
    Dump dump = dumpToFile(link);
    EXPECT_EQ(dump.result, 0);
    // LX_SYMLINK buffer: tag, data length 4 + 10, 0, version 2, then the target's bytes.
    EXPECT_EQ(dump.record,
              lines({"<link>", "# File attributes: 00000400", "#- ReparsePoint",
                     "# Reparse tag: a000001d", lastWriteLine(link),
                     "# Stream 1. reparse points",
                     "@ 08 00 00 00 00 00 00 00 16 00 00 00 00 00 00 00",
                     "@ 00 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
                     "% 1d 00 00 a0 0e 00 00 00 02 00 00 00 74 61 72 67",
                     "% 65 74 2e 74 78 74 -- -- -- -- -- -- -- -- -- --", "#"}));
}

// Runs `work` in a child process, so that a dump that blocks fails the test instead of hanging
// it. The child writes its text to a file; returns that text, or a note of what went wrong.
template <typename Work>
std::string inChild(Work work) {
    test::TempDir captures;
    std::string out = captures / "child.out";
    pid_t child = fork();
    if (child == 0) {
        std::string text;
        bool ok = work(&text);
        test::writeFile(out, text);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 200; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
            return test::readFile(out);
        }
        struct timespec tick = {0, 50 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return "<blocked>";
}

// The record of `path` as the dump sink writes it, made in a child process.
std::string dumpInChild(const std::string& path) {
    return inChild([&path](std::string* text) {
        test::TempDir captures;
        std::string out = captures / "record.out";
        auto r = std::make_unique<test::DumperRig>();
        test::FileTarget record(out);
        r->records.attachPrimary(record.file());
        int32_t result = r->dumper.dumpFileStreams(r->records, path.c_str()).error;
        r->records.detachPrimary();
        *text = test::withoutChecks(test::readFile(out));
        return result == 0;
    });
}

TEST_F(FileStreamDumperTest, FifoAndSocketAreDumpedWithoutBlocking) {
    std::string fifo = at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string socketPath = at("sock");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    chmod(socketPath.c_str(), 0644);

    for (const char* name : {"fifo", "sock"}) {
        std::string path = at(name);
        EXPECT_EQ(dumpInChild(path),
                  lines({std::string("<") + name + ">", "# File attributes: 00000004",
                         "#- System", lastWriteLine(path), "#"}));
    }
    // A /U run over both comes to its summary.
    std::string output = inChild([&](std::string* text) {
        *text = test::runInProcess({"/U", fifo, socketPath}).output;
        return true;
    });
    EXPECT_NE(output.find("<fifo>\n"), std::string::npos) << output;
    EXPECT_NE(output.find("<sock>\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Dump was done for 2 files or dirs., containing 0 streams in total.\n"),
              std::string::npos)
        << output;
    close(listener);
}

// A /U run on a file with two named streams: the record, then a summary of only two lines.
TEST_F(FileStreamDumperTest, ConsoleRunOfAFileWithTwoNamedStreams) {
    std::string path = at("two.txt");
    test::writeFile(path, "data");
    test::setAttribute(path, "user.first", "1");
    test::setAttribute(path, "user.second", "22");
    std::string output = test::runInProcess({"/U", path}).output;
    size_t record = output.find("<two.txt>\n");
    ASSERT_NE(record, std::string::npos) << output;
    size_t summary = output.find("#\n\n", record);
    ASSERT_NE(summary, std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin() + record, output.begin() + summary, '<'), 1);
    EXPECT_EQ(output.substr(summary + 2),
              "\nDump was done for 1 files or dirs., containing 3 streams in total.\n"
              "2 named alternate data streams are found at total 1 files or dirs.\n");
}

// ---- Names -------------------------------------------------------------------------------

TEST_F(FileStreamDumperTest, FileLineHoldsTheWholeNameWhateverItsBytes) {
    struct Case {
        std::string name;
        std::string fileLine;
    } cases[] = {
        {"caf\xe9.txt", "<caf\xe9.txt>"},  // Latin-1, not UTF-8
        {"\xff\xfe", "<\xff\xfe>"},
        {"10:30.txt", "<10:30.txt>"},
        {"a\\b", "<a\\b>"},
        // A line break would end the file line early and turn the rest into a line of its own.
        {"line\nbreak", "<line/break>"},
        {"cr\rname", "<cr/name>"},
    };
    for (const Case& c : cases) {
        std::string path = at(c.name);
        test::writeFile(path, "");
        chmod(path.c_str(), 0644);
        Dump dump = dumpToFile(path);
        EXPECT_EQ(dump.result, 0) << c.name;
        EXPECT_EQ(test::crlfLines(dump.record),
                  (std::vector<std::string>{c.fileLine, "# File attributes: 00000020", "#- Archive",
                                            lastWriteLine(path), "# Stream 1. standard data",
                                            "@ 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                            "@ 00 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --",
                                            "% ... dump skipped ...", "#"}))
            << c.name;
    }
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(FileStreamDumperTest, FileThatCannotBeOpenedIsAccessDenied) {
    for (std::string path : {at("vanished.txt"), std::string()}) {
        Dump dump = dumpToFile(path);
        EXPECT_EQ(dump.result, 2001);
        std::string base = path.empty() ? "" : "vanished.txt";
        EXPECT_EQ(dump.record, lines({"<" + base + ">", "# access denied", "# Error 2001", "#"}));
    }
    EXPECT_EQ(run().counters.fileErrors, 2u);
    EXPECT_EQ(run().counters.filesDumped, 0u);
}

TEST_F(FileStreamDumperTest, FailedFileInformationEndsTheRecordAfterTheFileLine) {
    std::string path = makeNotes(at("notes.txt"));
    files.addRule(FaultRule(Operation::EntryStreamsFacts)
                      .forPath("notes.txt")
                      .onCall(1)
                      .failingWith(ERROR_ACCESS_DENIED));
    int descriptors = test::openDescriptorCount();
    Dump dump = dumpToFile(path);
    EXPECT_EQ(dump.result, 2002);
    EXPECT_EQ(dump.record, lines({"<notes.txt>", "# Error 2002", "#"}));
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
    EXPECT_EQ(run().counters.fileErrors, 1u);
    EXPECT_EQ(run().counters.filesDumped, 0u);
}

// The nth read of the backup interface fails: the record keeps what was read before it.
TEST_F(FileStreamDumperTest, FailedBackupReadKeepsTheLinesBeforeIt) {
    std::string path = makeNotes(at("notes.txt"));
    std::vector<std::string> full = notesRecordLines(path);
    struct Case {
        uint32_t failingRead;  // 1 header, 2 header, 3 name, 4 data, 5 end
        int32_t code;
        size_t linesKept;
        uint32_t streamsCounted;
    } cases[] = {
        {1, 2008, 4, 0},   // the first header: information lines only
        {2, 2008, 8, 1},   // the second header: after the main data's block
        {3, 2009, 11, 2},  // the name: the stream counts, its name lines are missing
        {4, 2010, 13, 2},  // the data: the name lines are there, the data lines are not
        {5, 2008, 14, 2},  // the read that would have ended the streams
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingRead);
        files.clearRules();
        files.addRule(FaultRule(Operation::EntryStreamsRead)
                          .forPath("notes.txt")
                          .onCall(c.failingRead)
                          .failingWith(ERROR_READ_FAULT));
        run().counters = RunCounters();
        int descriptors = test::openDescriptorCount();
        Dump dump = dumpToFile(path);
        EXPECT_EQ(dump.result, c.code);
        std::vector<std::string> expected(full.begin(), full.begin() + c.linesKept);
        expected.push_back("# Error " + std::to_string(c.code));
        expected.push_back("#");
        EXPECT_EQ(dump.record, lines(expected));
        EXPECT_EQ(test::openDescriptorCount(), descriptors);
        EXPECT_EQ(run().counters.filesDumped, 1u);
        EXPECT_EQ(run().counters.streamsTotal, c.streamsCounted);
        EXPECT_EQ(run().counters.fileErrors, 1u);
    }
}

TEST_F(FileStreamDumperTest, FailedDataReadKeepsTheDataLinesSoFar) {
    test::LargeValueDir big;  // ext4 without large attribute values keeps no 4 KiB value
    std::string path = big / "big";
    test::writeFile(path, "");
    test::setAttribute(path, "user.big", bigValue());
    ASSERT_FALSE(HasFatalFailure()) << "no file system here keeps a 4097-byte attribute value";
    // Reads: main header, big's header, name, first data chunk, second data chunk.
    files.addRule(FaultRule(Operation::EntryStreamsRead)
                      .forPath("big")
                      .onCall(5)
                      .failingWith(ERROR_READ_FAULT));
    Dump dump = dumpToFile(path);
    EXPECT_EQ(dump.result, 2010);
    std::vector<std::string> got = test::crlfLines(dump.record);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& l) { return l.size() == 68 && l[0] == '%'; }),
              256);
    // The last line of the first chunk: bytes 4080 to 4095, from 'a' + 4080 % 26 = 'y' on.
    EXPECT_EQ(got[got.size() - 3],
              "% 79 7a 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e # yzabcdefghijklmn");
    EXPECT_EQ(got[got.size() - 2], "# Error 2010");
    EXPECT_EQ(got.back(), "#");
}

// ---- Encrypted files ---------------------------------------------------------------------

constexpr const char COPY_LINE[] =
    R"(# creating a copy <efd[0-9A-Fa-f]{1,4}\.TMP> of encrypted file <secret\.txt> \.\.\.)";

// secret.txt: reported as encrypted by `files`, with 10 bytes of data and the stream "tag".
std::string makeSecret(const std::string& path, test::FaultyFileSystem& files) {
    makeTaggedFile(path, "classified");
    files.addAttributes("secret.txt", FILE_ATTRIBUTE_ENCRYPTED);
    return path;
}

std::vector<std::string> secretHead(const std::string& path) {
    return {"<secret.txt>", "# File attributes: 00004020", "#- Encrypted Archive",
            lastWriteLine(path)};
}

std::vector<std::string> secretStreams() { return taggedFileStreams("0a"); }

// `text` line by line against patterns; "=" before a pattern compares it literally.
void expectLinesMatch(const std::string& text, const std::vector<std::string>& patterns) {
    std::vector<std::string> got = test::consoleLines(text);
    ASSERT_EQ(got.size(), patterns.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& p = patterns[i];
        if (p[0] == '=') {
            EXPECT_EQ(got[i], p.substr(1)) << "line " << i;
        } else {
            EXPECT_TRUE(std::regex_match(got[i], std::regex(p))) << "line " << i << ": " << got[i];
        }
    }
}

std::vector<std::string> literal(const std::vector<std::string>& texts) {
    std::vector<std::string> patterns;
    for (const std::string& t : texts) patterns.push_back("=" + t);
    return patterns;
}

TEST_F(FileStreamDumperTest, EncryptedFileIsReadThroughADecryptedCopyThatIsRemoved) {
    std::string path = makeSecret(at("secret.txt"), files);
    int descriptors = test::openDescriptorCount();
    Dump dump = dumpToConsole(path);
    EXPECT_EQ(dump.result, 0);
    std::vector<std::string> expected = literal(secretHead(path));
    expected.push_back(COPY_LINE);
    expected.push_back("=# decrypting ...");
    for (const std::string& line : literal(secretStreams())) expected.push_back(line);
    expected.push_back("=#");
    expectLinesMatch(dump.console, expected);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
    EXPECT_EQ(run().counters.filesDumped, 1u);
    EXPECT_EQ(run().counters.namedAltTotal, 1u);
}

// Every failure on the way to the copy's streams: the record, the console and the directory
// afterwards, which never keeps the copy.
TEST_F(FileStreamDumperTest, EncryptedFileFailuresLeaveNoCopyBehind) {
    struct Case {
        Operation operation;
        const char* pathPart;
        int32_t code;
        int consoleLines;  // 0 none, 1 the copy line, 2 the copy and decrypt lines
        uint32_t filesDumped;
    } cases[] = {
        {Operation::MakeScratchName, "", 2004, 0, 0},
        {Operation::CopyFile, "", 2005, 1, 0},
        {Operation::Decrypt, "", 2006, 2, 0},
        {Operation::OpenEntryStreams, "efd", 2007, 2, 0},
        // The streams are the copy's: a read that fails only on the copy ends the record.
        {Operation::EntryStreamsRead, "efd", 2008, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        files.clearRules();
        run().counters = RunCounters();
        std::string path = makeSecret(at("secret.txt"), files);
        files.addRule(
            FaultRule(c.operation).forPath(c.pathPart).onCall(1).failingWith(ERROR_ACCESS_DENIED));
        int descriptors = test::openDescriptorCount();
        Dump dump = dumpToFile(path);
        EXPECT_EQ(dump.result, c.code);
        std::vector<std::string> expected = secretHead(path);
        expected.push_back("# Error " + std::to_string(c.code));
        expected.push_back("#");
        EXPECT_EQ(dump.record, lines(expected));
        std::vector<std::string> console;
        if (c.consoleLines >= 1) console.push_back(COPY_LINE);
        if (c.consoleLines >= 2) console.push_back("=# decrypting ...");
        expectLinesMatch(dump.console, console);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"secret.txt"});
        EXPECT_EQ(test::openDescriptorCount(), descriptors);
        EXPECT_EQ(run().counters.fileErrors, 1u);
        EXPECT_EQ(run().counters.filesDumped, c.filesDumped);
    }
}

// A copy that cannot be removed is reported; it stays in the file's own directory, which is
// the current directory for a bare name, and carries the file's data and streams.
TEST_F(FileStreamDumperTest, CopyThatCannotBeRemovedIsReportedAndLiesNextToTheFile) {
    std::string path = makeSecret(at("secret.txt"), files);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    test::TempDir elsewhere;
    for (bool bareName : {false, true}) {
        SCOPED_TRACE(bareName ? "bare name" : "full path");
        ASSERT_EQ(chdir(bareName ? dir.path().c_str() : elsewhere.path().c_str()), 0);
        files.addRule(
            FaultRule(Operation::RemoveFile).forPath("efd").failingWith(ERROR_ACCESS_DENIED));
        Dump dump = dumpToConsole(bareName ? "secret.txt" : path);
        files.clearRules();
        EXPECT_EQ(dump.result, 0);
        std::vector<std::string> expected = literal(secretHead(path));
        expected.push_back(COPY_LINE);
        expected.push_back("=# decrypting ...");
        for (const std::string& line : literal(secretStreams())) expected.push_back(line);
        expected.push_back("=# Warning - failed in removing copy file");
        expected.push_back("=#");
        expectLinesMatch(dump.console, expected);

        std::vector<std::string> names = listing(dir.path());
        ASSERT_EQ(names.size(), 2u);
        std::string copy = names[0] == "secret.txt" ? names[1] : names[0];
        EXPECT_TRUE(std::regex_match(copy, std::regex("efd[0-9A-Fa-f]{1,4}\\.TMP"))) << copy;
        EXPECT_NE(dump.console.find("<" + copy + ">"), std::string::npos);
        EXPECT_EQ(test::readFile(at(copy)), "classified");
        EXPECT_EQ(test::attributeOf(at(copy), "user.tag"), "hi\r\n");
        unlink(at(copy).c_str());
    }
    ASSERT_EQ(chdir(saved), 0);
}

// The copy's directory part needs a path shorter than MAX_PATH; a longer one cannot even be
// opened here, so its dump ends as a file that cannot be opened.
TEST_F(FileStreamDumperTest, EncryptedFileAtThePathLimit) {
    std::string root = at("deep");
    test::makeDirectory(root);
    std::string name = std::string(100, 's') + ".txt";
    std::string longerName = "x" + name;
    files.addAttributes(name, FILE_ATTRIBUTE_ENCRYPTED);
    files.addAttributes(longerName, FILE_ATTRIBUTE_ENCRYPTED);
    // The directory's path leaves room for "/" and the name in MAX_PATH - 1 characters.
    std::string deepDir = test::deepDirectory(root, MAX_PATH - 1 - 1 - name.size());
    test::createFileIn(deepDir, name, "deep");
    test::createFileIn(deepDir, longerName, "deep");

    std::string longest = deepDir + "/" + name;
    ASSERT_EQ(longest.size(), static_cast<size_t>(MAX_PATH - 1));
    int descriptors = test::openDescriptorCount();
    Dump fits = dumpToFile(longest);
    EXPECT_EQ(fits.result, 0);
    EXPECT_TRUE(std::regex_match(
        fits.console, std::regex("# creating a copy <efd[0-9A-F]+\\.TMP> of encrypted file <" +
                                 name + "> \\.\\.\\.\n# decrypting \\.\\.\\.\n")))
        << fits.console;
    EXPECT_NE(fits.record.find("# Stream 1. standard data"), std::string::npos);
    EXPECT_EQ(listing(deepDir), (std::vector<std::string>{name, longerName}));

    std::string tooLong = deepDir + "/" + longerName;
    ASSERT_EQ(tooLong.size(), static_cast<size_t>(MAX_PATH));
    Dump refused = dumpToFile(tooLong);
    EXPECT_EQ(refused.result, 2001);
    EXPECT_EQ(refused.record,
              lines({"<" + longerName + ">", "# access denied", "# Error 2001", "#"}));
    EXPECT_EQ(refused.console, "");
    EXPECT_EQ(test::openDescriptorCount(), descriptors);

    int top = open(dir.path().c_str(), O_DIRECTORY | O_RDONLY);
    test::removeBelow(top, "deep");
    close(top);
}

}  // namespace
