// Every error code the program can print, provoked once each: with real files wherever a real
// file system can produce the failure, with a fault-injecting file system over the real one
// otherwise (and the layer's own hooks for a name that does not convert). Each case
// checks the exact lines the user sees for the operation, and that nothing was lost: every
// file's data, time and other streams as before, every previous dump as it was, and nothing left
// behind (no temporary dump, no scratch copy).
#include <ctype.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dump/dump_format.h"
#include "support/case_names.h"
#include "support/child_process.h"
#include "support/deep_tree.h"
#include "support/dump_text.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

const char NEW_DUMP_NAME[] = "qelvor.shd.new";

// What a case sets up and expects.
struct Provoked {
    Provoked(std::vector<std::string> args, std::vector<std::string> expected)
        : arguments(std::move(args)), lines(std::move(expected)) {}
    std::vector<std::string> arguments;
    // The lines between the banner and the summary, without their CR LF.
    std::vector<std::string> lines;
    // A user attribute that the failing run may have created or changed ("" for none).
    std::string mayChange;
    // The one dump that the run may replace ("" for none): a dump that a backup completed.
    std::string mayReplaceDump;
};

// The files of one case, below a fresh temporary directory, and the file system that the run
// under test reaches them through: the faults a case arms there fire in that run alone.
class Scene {
public:
    std::string path(const std::string& relative) const { return root.path() + "/" + relative; }

    // A directory holding `file` with data and two user attributes, one of them binary.
    std::string directoryWithFile(const std::string& name, const std::string& file) {
        std::string dir = path(name);
        test::makeDirectory(dir);
        test::writeFile(dir + "/" + file, "hello\n");
        test::setUserAttribute(dir + "/" + file, "keep", "kept value");
        test::setUserAttribute(dir + "/" + file, "bin", std::string("\0\xff\r\n", 4));
        return dir;
    }

    // The same with a dump made by a real backup, as a user's directory would be.
    std::string backedUpDirectory(const std::string& name, const std::string& file) {
        std::string dir = directoryWithFile(name, file);
        test::runInProcess({"/B", dir});
        EXPECT_EQ(test::readFile(dir + "/" + DUMP_FILE_NAME).compare(0, 31, DUMP_SIGNATURE), 0);
        return dir;
    }

    // A directory with one file and a dump written by hand.
    std::string directoryWithDump(const std::string& name, const std::string& records) {
        std::string dir = directoryWithFile(name, "t.txt");
        test::writeFile(dir + "/" + DUMP_FILE_NAME, test::dumpText(records));
        return dir;
    }

    test::TempDir root;
    test::FaultyFileSystem files{platform::systemFileSystem()};
};

// The lines of a text written with "\n" line ends.
std::vector<std::string> linesOf(const std::string& text) {
    return test::crlfLines(test::crlf(text));
}

// The lines of a file record's beginning for a regular file ("# File attributes" to the time).
std::vector<std::string> infoLines(const std::string& path, const char* attributes,
                                   const char* names) {
    return {std::string("# File attributes: ") + attributes, std::string("#-") + names,
            "# LastWriteTime: " + test::lastWriteTimeHex(path)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines after the banner up to the empty line that opens the summary; a record's check line
// (whose value the dumper's tests check) is left out.
std::vector<std::string> operationLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    int index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (index < 2) continue;  // the banner line and its empty line
        if (line.empty()) break;
        if (line.rfind("# Check: ", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// The state of everything below `root` that a failed run must not lose: each file's data, time
// and user attributes, each directory's attributes, each dump's bytes.
struct TreeState {
    std::map<std::string, std::string> entries;  // path -> description
    std::map<std::string, std::string> dumps;    // path -> bytes
};

TreeState stateOf(const std::string& root, const std::string& mayChange) {
    TreeState state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
        std::string path = it->path().string();
        std::string name = it->path().filename().string();
        if (name == DUMP_FILE_NAME) {
            state.dumps[path] = test::readFile(path);
            continue;
        }
        std::ostringstream text;
        fs::file_status status = it->symlink_status(ec);
        if (fs::is_regular_file(status)) {
            struct timespec time = test::modificationTime(path);
            // The dump keeps times in 100-nanosecond units, so a restore puts back no finer.
            text << "data=" << test::readFile(path) << " time=" << time.tv_sec << "."
                 << time.tv_nsec / 100;
        }
        if (fs::is_symlink(status)) {
            text << "link to " << fs::read_symlink(it->path(), ec).string();
        } else {
            for (const auto& attribute : test::userAttributes(path)) {
                if (attribute.first == mayChange) continue;
                text << " user." << attribute.first << "=" << attribute.second;
            }
        }
        state.entries[path] = text.str();
    }
    return state;
}

struct ErrorCase {
    int code;
    // Why the code cannot be provoked on this platform; null when it can.
    const char* notOnThisPlatform;
    Provoked (*provoke)(Scene&);
};

// A directory path of `length` characters that need not exist, below "/".
std::string pathOfLength(size_t length, const std::string& tail = "") {
    std::string path = "/qelvor-no-such-directory/";
    path += std::string(length - path.size() - tail.size(), 'p');
    return path + tail;
}

// u/one.txt with the usual data and attributes, reported as encrypted.
std::string encryptedFile(Scene& s) {
    std::string file = s.directoryWithFile("u", "one.txt") + "/one.txt";
    s.files.addAttributes("one.txt", FILE_ATTRIBUTE_ENCRYPTED);
    return file;
}

// The record of the encrypted file up to its time line, then `rest`.
std::vector<std::string> encryptedRecord(const std::string& file,
                                         const std::vector<std::string>& rest) {
    return std::vector<std::string>{"<one.txt>"} +
           infoLines(file, "00004020", " Encrypted Archive") + rest;
}

const char COPY_LINE[] = "# creating a copy <efd1.TMP> of encrypted file <one.txt> ...";

// u/one.txt holding "hello\n" and the one named stream "keep" ("kept value").
std::string fileWithOneStream(Scene& s) {
    std::string dir = s.path("u");
    test::makeDirectory(dir);
    std::string file = dir + "/one.txt";
    test::writeFile(file, "hello\n");
    test::setUserAttribute(file, "keep", "kept value");
    return file;
}

// The record of that file up to the named stream's header: its main data (one header, then
// skipped), then the header of "keep".
std::vector<std::string> recordToStreamHeader(const std::string& file) {
    return std::vector<std::string>{"<one.txt>"} + infoLines(file, "00000020", " Archive") +
           linesOf("# Stream 1. standard data\n" + test::hexLines('@', test::headerBytes(1, 6, 0)) +
                   "% ... dump skipped ...\n# Stream 2. alternate data\n" +
                   test::hexLines('@', test::headerBytes(4, 10, 22)));
}

const ErrorCase CASES[] = {
    // ---- The dump of one file (shown with /U, where the record goes to the console) ----
    {2001, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithFile("u", "one.txt");
         return Provoked{{"/U", dir + "/missing.txt"},
                         {"<missing.txt>", "# access denied", "# Error 2001", "#"}};
     }},
    {2002, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithFile("u", "one.txt");
         s.files.addRule(test::FaultRule(test::Operation::EntryStreamsFacts)
                             .onCall(1)
                             .failingWith(ERROR_ACCESS_DENIED));
         return Provoked{{"/U", dir + "/one.txt"}, {"<one.txt>", "# Error 2002", "#"}};
     }},
    {2003,
     "no longer produced: the directory part of an encrypted file's path is kept by length, "
     "and a path that was opened always has one",
     nullptr},
    {2004, nullptr,
     [](Scene& s) {
         std::string file = encryptedFile(s);
         s.files.addRule(test::FaultRule(test::Operation::MakeScratchName)
                             .onCall(1)
                             .failingWith(ERROR_ACCESS_DENIED));
         return Provoked{{"/U", file}, encryptedRecord(file, {"# Error 2004", "#"})};
     }},
    {2005, nullptr,
     [](Scene& s) {
         std::string file = encryptedFile(s);
         s.files.addRule(
             test::FaultRule(test::Operation::CopyFile).onCall(1).failingWith(ERROR_DISK_FULL));
         return Provoked{{"/U", file}, encryptedRecord(file, {COPY_LINE, "# Error 2005", "#"})};
     }},
    {2006, nullptr,
     [](Scene& s) {
         std::string file = encryptedFile(s);
         s.files.addRule(test::FaultRule(test::Operation::Decrypt)
                             .onCall(1)
                             .failingWith(ERROR_DECRYPTION_FAILED));
         return Provoked{{"/U", file},
                         encryptedRecord(file, {COPY_LINE, "# decrypting ...", "# Error 2006", "#"})};
     }},
    {2007, nullptr,
     [](Scene& s) {
         std::string file = encryptedFile(s);
         s.files.addRule(test::FaultRule(test::Operation::OpenEntryStreams)
                             .forPath("/efd")
                             .onCall(1)
                             .failingWith(ERROR_ACCESS_DENIED));
         return Provoked{{"/U", file},
                         encryptedRecord(file, {COPY_LINE, "# decrypting ...", "# Error 2007", "#"})};
     }},
    {2008, nullptr,
     [](Scene& s) {
         std::string file = s.directoryWithFile("u", "one.txt") + "/one.txt";
         s.files.addRule(test::FaultRule(test::Operation::EntryStreamsRead)
                             .onCall(1)
                             .failingWith(ERROR_READ_FAULT));
         return Provoked{{"/U", file}, std::vector<std::string>{"<one.txt>"} +
                                           infoLines(file, "00000020", " Archive") +
                                           std::vector<std::string>{"# Error 2008", "#"}};
     }},
    // The file's streams: its main data (one header read, then skipped), then a named stream
    // whose header, name and data are the 2nd, 3rd and 4th reads.
    {2009, nullptr,
     [](Scene& s) {
         std::string file = fileWithOneStream(s);
         s.files.addRule(test::FaultRule(test::Operation::EntryStreamsRead)
                             .onCall(3)
                             .failingWith(ERROR_READ_FAULT));
         return Provoked{{"/U", file},
                         recordToStreamHeader(file) +
                             std::vector<std::string>{"# Error 2009", "#"}};
     }},
    {2010, nullptr,
     [](Scene& s) {
         std::string file = fileWithOneStream(s);
         s.files.addRule(test::FaultRule(test::Operation::EntryStreamsRead)
                             .onCall(4)
                             .failingWith(ERROR_READ_FAULT));
         return Provoked{{"/U", file},
                         recordToStreamHeader(file) +
                             linesOf(test::hexLines('$', test::utf16(":keep:$DATA"), true)) +
                             std::vector<std::string>{"# Error 2010", "#"}};
     }},

    // ---- The restore of one dump file ----
    {3051, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("r", "t.txt");
         s.files.addRule(test::FaultRule(test::Operation::WidenPath)
                             .onCall(1)
                             .failingWith(ERROR_NO_UNICODE_TRANSLATION));
         return Provoked{{"/R", dir}, {dir, "- error 3051"}};
     }},
    {3052, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("r", "t.txt");
         s.files.addRule(test::FaultRule(test::Operation::DumpRead)
                             .forPath(DUMP_FILE_NAME)
                             .onCall(2)
                             .failingWith(ERROR_READ_FAULT));
         return Provoked{{"/R", dir}, {dir, "- error 3052"}};
     }},
    // A line longer than the reader's line store is never written by a backup.
    {3053, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithDump(
             "r", "# " + std::string(5000, 'c') + "\n" +
                      test::fileRecord("t.txt", test::namedStream("keep", "lost")));
         return Provoked{{"/R", dir}, {dir, "- error 3053"}};
     }},
    // A name that does not fit in the wide path after a directory part of over 300 units.
    {3054, nullptr,
     [](Scene& s) {
         std::string dir = test::deepDirectory(s.path("r"), 400);
         test::writeFile(dir + "/" + DUMP_FILE_NAME,
                         test::dumpText(test::fileRecord(std::string(4094, 'n'),
                                                         test::namedStream("x", "y"))));
         std::string name(4094, 'n');
         return Provoked{{"/R", dir}, {dir, "    " + name, "error 3054 at : " + name}};
     }},
    // A record whose file is gone: nothing is created for it.
    {3055, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithDump(
             "r", test::fileRecord("gone.txt", test::namedStream("keep", "v")));
         return Provoked{{"/R", dir}, {dir, "    gone.txt", "error 3055 at : gone.txt"}};
     }},
    // ext4 keeps all of a file's attributes in one block: a 5000-byte stream cannot be stored,
    // and the file keeps what it had.
    {3060, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithDump(
             "r", test::fileRecord("t.txt", test::namedStream("big", std::string(5000, 'b'))));
         return Provoked{{"/R", dir}, {dir, "    t.txt", "error 3060 at : t.txt:big"}};
     }},
    // A write that reports success for fewer bytes than asked; the layer itself never does.
    {3061, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithDump(
             "r", test::fileRecord("t.txt", test::namedStream("keep", "a new value")));
         s.files.addRule(test::FaultRule(test::Operation::StreamWrite)
                             .forPath("t.txt")
                             .onCall(1)
                             .writingAtMost(3)
                             .giving(platform::Failure::None, 0));
         return Provoked{{"/R", dir}, {dir, "    t.txt", "error 3061 at : t.txt:keep"}};
     }},
    // A dump edited in the middle of a stream's data (its checks made anew): the stream keeps its
    // value. (A dump merely cut short fails its record's check first, 3056.)
    {3062, nullptr,
     [](Scene& s) {
         std::string record = test::fileRecord("t.txt", test::namedStream("keep", "a new value"));
         std::string dir = s.directoryWithDump("r", record.substr(0, record.rfind('%') + 10));
         return Provoked{{"/R", dir}, {dir, "    t.txt", "error 3062 at : t.txt:keep"}};
     }},
    // A stream name that runs past the wide path: 4000 units of file name, then 800 more.
    {3064, nullptr,
     [](Scene& s) {
         std::string name(4000, 'f');
         std::string dir = s.directoryWithDump(
             "r", test::fileRecord(name, test::namedStream(std::string(800, 's'), "x")));
         return Provoked{{"/R", dir}, {dir, "    " + name, "error 3064 at : " + name}};
     }},
    // A stream name whose last unit is the wide path's last one: no room for its terminator.
    {3065, nullptr,
     [](Scene& s) {
         std::string name(4000, 'f');
         std::string dir = s.path("r");
         int32_t dirUnits = static_cast<int32_t>(dir.size()) + 1;
         int32_t nameUnits = MAX_PATH + 296 - dirUnits - 4000;  // ":" NAME ":$DATA"
         dir = s.directoryWithDump(
             "r", test::fileRecord(name, test::namedStream(std::string(nameUnits - 7, 's'), "x")));
         return Provoked{{"/R", dir}, {dir, "    " + name, "error 3065 at : " + name}};
     }},
    // A stream is never written through a symbolic link, and Linux keeps no user attributes on
    // a link itself.
    {3067, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithDump(
             "r", test::fileRecord("link", test::namedStream("keep", "through the link")));
         symlink("t.txt", (dir + "/link").c_str());
         return Provoked{{"/R", dir}, {dir, "    link", "error 3067 at : link:keep"}};
     }},

    // ---- One directory ----
    {3100, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("c", "t.txt");
         s.files.addRule(test::FaultRule(test::Operation::RemoveFile)
                             .forPath(DUMP_FILE_NAME)
                             .onCall(1)
                             .failingWith(ERROR_ACCESS_DENIED));
         return Provoked{{"/C", dir}, {dir, "- unable to find or delete dump file", "- error 3100"}};
     }},
    {3201, nullptr,
     [](Scene&) {
         std::string path = pathOfLength(MAX_PATH);
         return Provoked{{"/B", path}, {path, "- error 3201"}};
     }},
    {3202, nullptr,
     [](Scene&) {
         std::string path = pathOfLength(MAX_PATH - 1);
         return Provoked{{"/B", path}, {path, "- error 3202"}};
     }},
    {3203, nullptr,
     [](Scene&) {
         std::string path = pathOfLength(MAX_PATH - 1, "/");
         return Provoked{{"/B", path}, {path, "- error 3203"}};
     }},
    {3204, nullptr,
     [](Scene&) {
         std::string path = pathOfLength(MAX_PATH - 6, "/");
         return Provoked{{"/R", path}, {path, "- error 3204"}};
     }},
    // A real entry whose full path is longer than MAX_PATH - 1: it is left out of the dump.
    {3208, nullptr,
     [](Scene& s) {
         std::string dir = test::deepDirectory(s.path("deep"), MAX_PATH - 250);
         std::string name(250, 'e');
         // Its whole path is too long to be opened: it is created relative to its directory.
         test::createFileIn(dir, name);
         Provoked p{{"/B", dir}, {dir, "error 3208 at : " + name, "- error 3208"}};
         p.mayReplaceDump = dir + "/" + DUMP_FILE_NAME;
         return p;
     }},
    {3210, nullptr,
     [](Scene& s) {
         std::string dir = s.path("missing");
         return Provoked{{"/B", dir}, {dir, "- error 3210"}};
     }},
    // The listing breaks off after its first entry ("."), which came with the search: the dump
    // would miss every file, so the previous, complete dump must stay.
    {3212, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("b", "t.txt");
         s.files.addRule(test::FaultRule(test::Operation::ListingNext)
                             .onCall(2)
                             .failingWith(ERROR_ACCESS_DENIED));
         return Provoked{{"/B", dir}, {dir, "- error 3212"}};
     }},
    {3213, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("b", "t.txt");
         s.files.addRule(test::FaultRule(test::Operation::FileWrite)
                             .forPath(NEW_DUMP_NAME)
                             .onCall(2)
                             .writingAtMost(10)
                             .failingWith(ERROR_DISK_FULL));
         return Provoked{{"/B", dir}, {dir, "  * t.txt", "- error 3213"}};
     }},
    // A file of the dump's name that is not a dump is never overwritten.
    {3215, nullptr,
     [](Scene& s) {
         std::string dir = s.directoryWithFile("b", "t.txt");
         test::writeFile(dir + "/" + DUMP_FILE_NAME, "my own notes, not a dump\n");
         return Provoked{{"/B", dir}, {dir, "- unable to find or open dump file", "- error 3215"}};
     }},

    // ---- A tree walk ----
    // The prepared argument leaves no room for the walker's "*": the walk is refused at its
    // start, so no count of failed directories is printed.
    {5001, nullptr,
     [](Scene&) {
         std::string path = pathOfLength(MAX_PATH - 1, "/");
         return Provoked{{"/S", "/R", path},
                         {path, "- error 3204",
                          "- error 5001 is encountered in directory traversing at : " + path}};
     }},
    // 152 nested directories, each with an empty dump; the walk stops below level 150.
    {5002, nullptr,
     [](Scene& s) {
         std::string dir = s.path("t");
         Provoked p{{"/S", "/R", dir}, {}};
         for (int level = 0; level <= 152; ++level) {
             test::makeDirectory(dir);
             test::writeFile(dir + "/" + DUMP_FILE_NAME, test::dumpText(""));
             if (level <= 150) p.lines.push_back(dir);
             dir += "/d";
         }
         // The walk stops at the directory it cannot enter, the last one processed.
         p.lines.push_back("- error 5002 is encountered in directory traversing at : " +
                           p.lines.back());
         return p;
     }},
    {5003, nullptr,
     [](Scene& s) {
         std::string dir = s.backedUpDirectory("t", "t.txt");
         s.files.addRule(
             test::FaultRule(test::Operation::ListingNext).onCall(2).failingWith(ERROR_READ_FAULT));
         return Provoked{{"/S", "/R", dir},
                         {dir, "    t.txt", "* restoring streams ...",
                          "- error 5003 is encountered in directory traversing at : " + dir}};
     }},
    {5004, nullptr,
     [](Scene& s) {
         std::string dir = s.path("missing");
         return Provoked{{"/S", "/R", dir},
                         {dir, "- unable to find or open dump file", "- error 3215",
                          "- errors detected in 1 directories",
                          "- error 5004 is encountered in directory traversing"}};
     }},
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << "code " << c.code; }

class ErrorCodes : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorCodes, IsReachedAndLosesNothing) {
    const ErrorCase& c = GetParam();
    if (c.notOnThisPlatform != nullptr) GTEST_SKIP() << c.notOnThisPlatform;
    Scene scene;
    // A case builds its files (with real runs of the program where it needs a dump) and arms
    // its faults on the scene's file system last, so that they fire in the run under test only.
    Provoked provoked = c.provoke(scene);
    TreeState before = stateOf(scene.root.path(), provoked.mayChange);

    test::RunResult run = test::runInProcess(provoked.arguments, scene.files);

    EXPECT_EQ(operationLines(run.output), provoked.lines);
    EXPECT_EQ(run.exitCode, 1) << "every error makes the exit status 1";
    TreeState after = stateOf(scene.root.path(), provoked.mayChange);
    EXPECT_EQ(after.entries, before.entries) << "files, streams or times changed, or files left";
    for (const auto& dump : before.dumps) {
        if (dump.first == provoked.mayReplaceDump) continue;
        EXPECT_EQ(after.dumps[dump.first], dump.second) << dump.first << " changed";
    }
    for (const auto& dump : after.dumps) {
        EXPECT_TRUE(before.dumps.count(dump.first) || dump.first == provoked.mayReplaceDump)
            << "a dump appeared: " << dump.first;
    }
}

std::string caseName(const testing::TestParamInfo<ErrorCase>& info) {
    return "Code" + std::to_string(info.param.code);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, ErrorCodes, testing::ValuesIn(CASES), caseName);


// ---- Codes that must say the real cause, shown to an ordinary user ----------------------------

namespace denials {

const uid_t NOBODY = 65534;

// What the user's run is given and must print between the banner and the summary.
struct Expected {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    int exitStatus = 1;  // a verify that could not compare ends with 2
};

struct DenialCase {
    const char* what;
    // Builds the case's files below `base` (which the user owns) as root.
    Expected (*setUp)(const std::string& base);
};

// A directory of the user's with `file` in it; root's own file unless `usersFile`.
std::string usersDirectoryWith(const std::string& base, const std::string& file, bool usersFile) {
    std::string dir = base + "/d";
    test::makeDirectory(dir);
    test::writeFile(dir + "/" + file, "data");
    test::setUserAttribute(dir + "/" + file, "keep", "value");
    EXPECT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
    if (usersFile) {
        EXPECT_EQ(chown((dir + "/" + file).c_str(), NOBODY, NOBODY), 0);
    }
    return dir;
}

const DenialCase DENIAL_CASES[] = {
    // A file the user may not read is refused at its open, not taken for a failing disk (2008).
    {"unreadable file", [](const std::string& base) {
         std::string dir = usersDirectoryWith(base, "secret", false);
         chmod((dir + "/secret").c_str(), 0);
         return Expected{{"/B", dir}, {dir, "error 2001 at : secret"}};
     }},
    // Another user's file takes no stream: the open is refused (3067), it is not a lack of
    // room (3060).
    {"another user's file", [](const std::string& base) {
         std::string dir = usersDirectoryWith(base, "theirs", false);
         test::runInProcess({"/B", dir});
         test::removeUserAttributes(dir + "/theirs");
         chmod((dir + "/theirs").c_str(), 0644);
         return Expected{{"/R", dir}, {dir, "    theirs", "error 3067 at : theirs:keep"}};
     }},
    // A directory the user may not write takes no new dump (3213), which is not a dump that is
    // missing or foreign (3215).
    {"read-only directory", [](const std::string& base) {
         std::string dir = base + "/ro";
         test::makeDirectory(dir);
         test::writeFile(dir + "/f", "data");
         chmod(dir.c_str(), 0755);
         return Expected{{"/B", dir}, {dir, "- error 3213"}};
     }},
    // A dump the user may not read could not be read (3052); it is not missing (3215).
    {"unreadable dump, restore", [](const std::string& base) {
         std::string dir = usersDirectoryWith(base, "f", true);
         test::runInProcess({"/B", dir});
         chmod((dir + "/" + DUMP_FILE_NAME).c_str(), 0);
         return Expected{{"/R", dir}, {dir, "- error 3052"}};
     }},
    {"unreadable dump, verify", [](const std::string& base) {
         std::string dir = usersDirectoryWith(base, "f", true);
         test::runInProcess({"/B", dir});
         chmod((dir + "/" + DUMP_FILE_NAME).c_str(), 0);
         return Expected{{"/V", dir}, {dir, "- error 3052"}, 2};
     }},
    {"unreadable dump, clean", [](const std::string& base) {
         std::string dir = usersDirectoryWith(base, "f", true);
         test::runInProcess({"/B", dir});
         chmod((dir + "/" + DUMP_FILE_NAME).c_str(), 0);
         return Expected{{"/C", dir}, {dir, "- error 3052"}};
     }},
};

class WrongWayCodes : public ::testing::TestWithParam<DenialCase> {};

TEST_P(WrongWayCodes, SayTheRealCause) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as an ordinary user";
    test::TempDir root;
    ASSERT_EQ(chown(root.path().c_str(), NOBODY, NOBODY), 0);
    Expected expected = GetParam().setUp(root.path());
    std::string output = root.path() + "/output.txt";
    EXPECT_EQ(test::runProgramAsUser(NOBODY, expected.arguments, output), expected.exitStatus);
    EXPECT_EQ(operationLines(test::readFile(output)), expected.lines);
}

INSTANTIATE_TEST_SUITE_P(AsAnOrdinaryUser, WrongWayCodes, testing::ValuesIn(DENIAL_CASES),
                         [](const testing::TestParamInfo<DenialCase>& info) {
                             return test::caseNameOf(info.param.what);
                         });

// A new dump that another run holds is that run's: a backup says so (3216) and leaves it and
// the old dump alone; it is not a foreign file (3215).
TEST(WrongWayCodesLock, HeldNewDumpIsAnotherRunsAndSaysSo) {
    test::TempDir root;
    std::string dir = root.path() + "/d";
    test::makeDirectory(dir);
    test::writeFile(dir + "/f", "data");
    test::runInProcess({"/B", dir});
    std::string dump = test::readFile(dir + "/" + DUMP_FILE_NAME);
    std::string newDump = dir + "/" + NEW_DUMP_NAME;
    test::writeFile(newDump, "");
    int held = open(newDump.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    test::ChildOutcome run = test::runProgram({"/B", dir}, 60);
    close(held);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(operationLines(run.output), (std::vector<std::string>{dir, "- error 3216"}));
    EXPECT_EQ(test::readFile(dir + "/" + DUMP_FILE_NAME), dump);
    EXPECT_TRUE(test::fileExists(newDump));
}

}  // namespace denials

}  // namespace
