// The command line: which arguments are switches, and what each switch sets.
#pragma once

#include <stdint.h>

#include "common/mode_flags.h"
#include "platform/path_rules.h"

// The log file that a bare /L names, in the current directory.
constexpr const char* DEFAULT_LOG_FILE_NAME = "qelvor.log";

// /MT alone, and the most /MT:n may ask for.
constexpr int32_t DEFAULT_WORKER_COUNT = 8;
constexpr int32_t MAX_WORKER_COUNT = 64;

// What the arguments say, read before anything is printed. All false or 0 at first.
struct CommandLine {
    int32_t operandCount = 0;
    ModeFlags modeFlags = 0;
    bool helpSwitch = false;       // /?
    bool backupSwitch = false;     // /B
    bool fileDumpSwitch = false;   // /U
    bool recurseSwitch = false;    // /S
    bool englishSwitch = false;    // /E
    bool japaneseSwitch = false;   // /J
    bool quietSwitch = false;      // /Q
    bool undefinedSwitch = false;  // a switch that is none of the known ones
    int32_t logCount = 0;          // how many /L and /L:<file> were given
    // The name the last /L or /L:<file> gave; it points into the argument or at
    // DEFAULT_LOG_FILE_NAME, both of which outlive the run.
    const char* logFileName = "";
    // The workers the last /MT or /MT:n asked for; 0 without one: the run keeps to one thread.
    int32_t workerCount = 0;
};

// Whether `argument` is a switch rather than an operand. With `onlyExactForms` false, every
// argument that begins with '/' is one. With it true (where absolute paths begin with '/'), only
// '/' and one known switch letter, "/L:" and any text, "/MT", or "/MT:" and decimal digits are
// switches; "/", "/X", "/BB", "/MT:x" and "/home/me" are operands.
bool isSwitch(const char* argument, bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS);

// Reads one argument into `state`: a switch sets its flag, anything else counts as an operand.
void readArgument(CommandLine& state, const char* argument,
                  bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS);

// Reads argv[1] .. argv[argc - 1] into a fresh state.
CommandLine readCommandLine(int argc, char** argv,
                            bool onlyExactForms = platform::ONLY_EXACT_SWITCH_FORMS);
