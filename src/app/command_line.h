// The command line: which arguments are switches, options and operands, and what each sets.
// Two spellings of the same table (app/options.h) mix freely: the slash switches (/B, /l:run.log,
// /MT:4) and the GNU-style options (-b, -bsH, -lrun.log, --backup, --log=run.log, --jobs=4).
// "--" ends both: every argument after it is an operand.
#pragma once

#include <stdint.h>

#include "app/options.h"
#include "common/mode_flags.h"
#include "common/name_patterns.h"
#include "platform/path_rules.h"

// The log file that a bare /L names, in the current directory.
constexpr const char* DEFAULT_LOG_FILE_NAME = "qelvor.log";

// /MT alone, and the most /MT:n may ask for.
constexpr int32_t DEFAULT_WORKER_COUNT = 8;
constexpr int32_t MAX_WORKER_COUNT = 64;

// How an option was spelled where the command line found a fault in it.
enum class Spelling : uint8_t {
    Slash,  // /B, /MT:0
    Short,  // -b, a letter of a bundle such as -bsB
    Long,   // --backup
};

// Why an argument could not be read. Only the first fault of a command line is kept.
enum class UsageProblem : uint8_t {
    None,
    UnknownSwitch,    // '/' and something no switch is (where every '/' argument is a switch)
    UnknownOption,    // -B, --frobnicate
    UnexpectedValue,  // --backup=x
    MissingValue,     // --jobs=, --log=, --include (the value goes after '='), /I alone
    BadCount,         // /MT:0, /MT:65, -j0, --jobs=x
    EmptyPattern,     // /X:, --exclude=
    PatternTooLong,   // a pattern of more than MAX_PATTERN_BYTES bytes
    TooManyPatterns,  // the pattern after the first MAX_NAME_PATTERNS
};

struct UsageError {
    UsageProblem problem = UsageProblem::None;
    Spelling spelling = Spelling::Slash;
    const char* argument = nullptr;      // the whole argument the fault is in
    const OptionRow* option = nullptr;  // the option it concerns; null for an unknown one
    char letter = 0;                     // with Spelling::Short, the option's letter
};

// A question that the run answers instead of doing anything else, wherever it stands.
enum class Question : uint8_t {
    None,
    Help,     // /?, -h, --help
    Version,  // --version
};

// What the arguments say, read before anything is printed. All false or 0 at first.
struct CommandLine {
    int32_t operandCount = 0;
    ModeFlags modeFlags = 0;
    bool helpSwitch = false;       // /?, -h, --help
    bool backupSwitch = false;     // /B
    bool fileDumpSwitch = false;   // /U
    bool recurseSwitch = false;    // /S
    bool englishSwitch = false;    // /E
    bool japaneseSwitch = false;   // /J
    bool quietSwitch = false;      // /Q
    int32_t logCount = 0;          // how many /L and /L:<file> were given
    // The name the last /L or /L:<file> gave; it points into the argument or at
    // DEFAULT_LOG_FILE_NAME, both of which outlive the run.
    const char* logFileName = "";
    // The workers the last /MT or /MT:n asked for; 0 without one: the run keeps to one thread.
    int32_t workerCount = 0;
    // The first of /?, -h, --help and --version.
    Question question = Question::None;
    // The first argument that could not be read, and why.
    UsageError error;
    // /I:, /X: and /XD: in command-line order (at most MAX_NAME_PATTERNS).
    NamePatterns patterns;
};

// Whether `argument` is a slash switch. With `onlyExactForms` false, every argument that begins
// with '/' is one. With it true (where absolute paths begin with '/'), only the exact forms of
// the table are: '/' and a name ("/B", "/MT"), or '/', a name that takes a value, ':' and a value
// of the value's syntax ("/L:", "/L:run.log", "/MT:4", "/I:x", "/X:"). "/", "/Z", "/BB", "/B:",
// "/I", "/MT:x" and "/home/me" are operands.
bool isSwitch(const char* argument, bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS);

// What one argument is, in the order the arguments come.
enum class ArgumentKind : uint8_t {
    Operand,       // a directory, or with /U a file
    Switch,        // a slash switch
    Options,       // a GNU-style word: "-" and letters, or "--" and a name
    EndOfOptions,  // the first "--"
};

// Tells the arguments apart one after the other: what an argument is depends on whether a "--"
// came before it, never on the argument before it (no option takes the next word as its value).
class ArgumentCursor {
public:
    explicit ArgumentCursor(bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS)
        : exactForms_(onlyExactForms) {}
    ArgumentKind next(const char* argument);

private:
    bool exactForms_;
    bool optionsEnded_ = false;
};

// Reads argv[1] .. argv[argc - 1] into a fresh state.
CommandLine readCommandLine(int argc, char** argv,
                            bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS);
