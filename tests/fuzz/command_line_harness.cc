#include "fuzz/command_line_harness.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/run.h"
#include "support/scratch_files.h"

namespace fuzzing {
namespace {

const char DUMP_OF_DIR[] =
    "[StreamDumpFileCreatedByQELVOR]\r\n<b.txt>\r\n# File attributes: 00000020\r\n#- Archive\r\n"
    "# LastWriteTime: 01d9000000000000\r\n# Stream 1. alternate data\r\n"
    "@ 04 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00\r\n"
    "@ 0a 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --\r\n"
    "$ 3a 00 62 00 3a 00 24 00 44 00 41 00 54 00 41 00 # :.b.:.$.D.A.T.A.\r\n"
    "% 68 69 -- -- -- -- -- -- -- -- -- -- -- -- -- -- # hi\r\n#\r\n";
const char NOT_A_DUMP[] = "this file is not a dump and must never be overwritten\n";

// A path that cannot leave the current directory: relative, and no ".." anywhere in it (also
// not inside a longer name, to keep the rule too strict rather than too loose).
bool isInsidePath(const std::string& path) {
    return path.empty() || (path[0] != '/' && path.find("..") == std::string::npos);
}

bool isLogSwitch(const std::string& argument) {
    return argument.size() >= 3 && argument[0] == '/' && (argument[1] == 'L' || argument[1] == 'l') &&
           argument[2] == ':';
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// "/MT" or "/MT:" and digits, in any letter case: the forms that are switches on POSIX, valid
// or not (the count is checked by the program).
bool isThreadSwitchForm(const std::string& argument) {
    if (argument.size() < 3 || strncasecmp(argument.c_str(), "/MT", 3) != 0) return false;
    if (argument.size() == 3) return true;
    if (argument[3] != ':' || argument.size() == 4) return false;
    return argument.find_first_not_of("0123456789", 4) == std::string::npos;
}

// "/I:", "/X:" or "/XD:" and any text, in any letter case: the name patterns, never paths.
bool isPatternSwitchForm(const std::string& argument) {
    for (const char* form : {"/I:", "/X:", "/XD:"}) {
        if (strncasecmp(argument.c_str(), form, strlen(form)) == 0) return true;
    }
    return false;
}

bool isSwitchForm(const std::string& argument) {
    if (isThreadSwitchForm(argument) || isPatternSwitchForm(argument)) return true;
    return argument.size() == 2 && strchr("?BCDEHJKLQRSUVbcdehjklqrsuv", argument[1]) != nullptr;
}

// The log file a GNU-style word names, if it may name one: "--log=FILE", or a bundle of short
// options in which 'l' takes the rest of the word ("-lFILE", "-bslFILE"). Stricter than the
// program: any 'l' before a 'j' counts, whatever letters come before it.
bool gnuLogFileOf(const std::string& word, std::string* file) {
    if (word.rfind("--", 0) == 0) {
        if (word.rfind("--log=", 0) != 0) return false;
        *file = word.substr(6);
        return true;
    }
    for (size_t i = 1; i < word.size(); ++i) {
        if (word[i] == 'j') return false;  // the rest is -j's count
        if (word[i] == 'l') {
            *file = word.substr(i + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    if (size == 0) return arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);
    return arguments;
}

bool staysInside(const std::vector<std::string>& arguments) {
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        std::string logFile;
        if (optionsEnded) {
            // After "--" everything is an operand, "/B" too: an absolute path.
            if (!isInsidePath(argument)) return false;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            if (gnuLogFileOf(argument, &logFile) && !isInsidePath(logFile)) return false;
        } else if (isLogSwitch(argument)) {
            if (!isInsidePath(argument.substr(3))) return false;
        } else if (!argument.empty() && argument[0] == '/') {
            // Only the known switches are let through; "/", "/X", "/BB", "/home" are absolute
            // paths on POSIX.
            if (!isSwitchForm(argument)) return false;
        } else if (!isInsidePath(argument)) {
            return false;
        }
    }
    return true;
}

CommandLineHarness::CommandLineHarness()
    : world_("qelvor-cmdline-fuzz"), nullOutput_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}

CommandLineHarness::~CommandLineHarness() {
    if (nullOutput_ >= 0) close(nullOutput_);
}

// A small tree with streams, a hidden file, a name with a colon, a subdirectory with its own
// dump, a file named like a dump that is not one, and a FIFO that must never block a run.
void CommandLineHarness::fillScratch() const {
    const std::string& dir = world_.scratch();
    test::writeBytesOrAbort(dir + "/a.txt", "alpha\n");
    test::setAttributeOrAbort(dir + "/a.txt", "user.tag", "alpha tag");
    test::setAttributeOrAbort(dir + "/a.txt", "user.bin", std::string("\x00\x01\xff\r\n", 5));
    test::writeBytesOrAbort(dir + "/.hidden", "hidden\n");
    test::setAttributeOrAbort(dir + "/.hidden", "user.h", "h");
    test::writeBytesOrAbort(dir + "/10:30.txt", "colon\n");
    test::setAttributeOrAbort(dir + "/10:30.txt", "user.c", "c");
    mkdir((dir + "/dir").c_str(), 0755);
    test::writeBytesOrAbort(dir + "/dir/b.txt", "bravo\n");
    test::writeBytesOrAbort(dir + "/dir/qelvor.shd", DUMP_OF_DIR);
    mkdir((dir + "/dir/deep").c_str(), 0755);
    mkdir((dir + "/other").c_str(), 0755);
    test::writeBytesOrAbort(dir + "/other/qelvor.shd", NOT_A_DUMP);
    mkfifo((dir + "/pipe").c_str(), 0644);
}

std::string CommandLineHarness::run(const uint8_t* data, size_t size, bool* refused) {
    std::vector<std::string> arguments = argumentsOf(data, size);
    bool outside = !staysInside(arguments);
    if (refused != nullptr) *refused = outside;
    if (outside) return "";
    return runInScratch(arguments);
}

std::string CommandLineHarness::runInScratch(std::vector<std::string> arguments) {
    world_.clearScratch();
    fillScratch();

    char startDirectory[PATH_MAX];
    if (getcwd(startDirectory, sizeof startDirectory) == nullptr) abort();
    if (chdir(world_.scratch().c_str()) != 0) abort();

    std::vector<std::string> storage{"qelvor"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    int descriptorsBefore = openDescriptorCount();
    fflush(stdout);
    int savedOutput = dup(1);
    dup2(nullOutput_, 1);
    int exitCode = runQelvor(static_cast<int>(storage.size()), argv.data());
    dup2(savedOutput, 1);
    close(savedOutput);
    int descriptorsAfter = openDescriptorCount();

    std::string fault;
    if (chdir(startDirectory) != 0) fault += "cannot return to the start directory\n";
    fault += world_.changesOutside();
    // 0 (no error), 1 (errors reported) and 2 (command line refused) are the only statuses.
    if (exitCode < 0 || exitCode > 2) fault += "exit code " + std::to_string(exitCode) + "\n";
    if (descriptorsAfter != descriptorsBefore) {
        fault += "open descriptors: " + std::to_string(descriptorsBefore) + " before, " +
                 std::to_string(descriptorsAfter) + " after\n";
    }
    // A file named like a dump that is not one is never overwritten nor removed, unless the
    // arguments themselves name it (a log file may be given any name).
    bool namesDump = false;
    for (const std::string& argument : arguments) {
        namesDump = namesDump || lowerCase(argument).find("shd") != std::string::npos;
    }
    if (!namesDump && test::readBytesOrMissing(world_.scratch() + "/other/qelvor.shd") != NOT_A_DUMP) {
        fault += "a file named like a dump without the signature was changed\n";
    }
    return fault;
}

}  // namespace fuzzing
