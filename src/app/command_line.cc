#include "app/command_line.h"

namespace {

// The switch letters, after folding to upper case.
bool isKnownSwitchLetter(char letter) {
    switch (letter) {
    case '?': case 'B': case 'C': case 'D': case 'E': case 'H': case 'J':
    case 'K': case 'L': case 'Q': case 'R': case 'S': case 'U': case 'V':
        return true;
    default:
        return false;
    }
}

// Only ASCII letters fold: the bytes of a file name in another encoding stay as they are.
char foldToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "/L:" followed by any text, possibly none.
bool isLogFileForm(const char* argument) {
    return foldToUpper(argument[1]) == 'L' && argument[2] == ':';
}

// "/" and one known letter, nothing more.
bool isSingleLetterSwitch(const char* argument) {
    return argument[1] != '\0' && argument[2] == '\0' && isKnownSwitchLetter(foldToUpper(argument[1]));
}

// "/MT" alone, or "/MT:" and one or more decimal digits, whatever their value; /MT folds.
bool isWorkerCountForm(const char* argument) {
    if (foldToUpper(argument[1]) != 'M' || foldToUpper(argument[2]) != 'T') return false;
    if (argument[3] == '\0') return true;
    if (argument[3] != ':' || argument[4] == '\0') return false;
    for (const char* digit = argument + 4; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
    }
    return true;
}

// The count an /MT form asks for, or 0 when it is out of range. The value stops growing once
// it is too large, so that no number of digits can overflow it.
int32_t workerCountOf(const char* argument) {
    if (argument[3] == '\0') return DEFAULT_WORKER_COUNT;
    int32_t count = 0;
    for (const char* digit = argument + 4; *digit != '\0'; ++digit) {
        if (count <= MAX_WORKER_COUNT) count = count * 10 + (*digit - '0');
    }
    return count <= MAX_WORKER_COUNT ? count : 0;
}

// Applies a switch known to be well formed: '/' and one known letter, or the log-file form.
void applySwitch(CommandLine& state, const char* argument) {
    if (isLogFileForm(argument)) {
        ++state.logCount;
        state.logFileName = argument + 3;
        return;
    }
    switch (foldToUpper(argument[1])) {
    case '?': state.helpSwitch = true; break;
    case 'B': state.backupSwitch = true; break;
    case 'C': state.modeFlags |= MODE_CLEAN; break;
    case 'D': state.modeFlags |= MODE_DIRECTORIES; break;
    case 'E': state.englishSwitch = true; break;
    case 'H': state.modeFlags |= MODE_HIDDEN; break;
    case 'J': state.japaneseSwitch = true; break;
    case 'K': state.modeFlags |= MODE_SKIP_ENCRYPTED; break;
    case 'L':
        ++state.logCount;
        state.logFileName = DEFAULT_LOG_FILE_NAME;
        break;
    case 'Q': state.quietSwitch = true; break;
    case 'R': state.modeFlags |= MODE_RESTORE; break;
    case 'S': state.recurseSwitch = true; break;
    case 'U': state.fileDumpSwitch = true; break;
    case 'V': state.modeFlags |= MODE_VERIFY; break;
    }
}

}  // namespace

bool isSwitch(const char* argument, bool onlyExactForms) {
    if (argument[0] != '/') return false;
    if (!onlyExactForms) return true;
    return isSingleLetterSwitch(argument) || isLogFileForm(argument) ||
           isWorkerCountForm(argument);
}

void readArgument(CommandLine& state, const char* argument, bool onlyExactForms) {
    if (!isSwitch(argument, onlyExactForms)) {
        ++state.operandCount;
        return;
    }
    // Under the exact-forms rule every switch but an /MT:n out of range is well formed; under
    // the other rule this is where "/", "/X", "/BB", "/Lx" and "/MT:x" are caught.
    if (isSingleLetterSwitch(argument) || isLogFileForm(argument)) {
        applySwitch(state, argument);
    } else if (isWorkerCountForm(argument) && workerCountOf(argument) != 0) {
        state.workerCount = workerCountOf(argument);
    } else {
        state.undefinedSwitch = true;
    }
}

CommandLine readCommandLine(int argc, char** argv, bool onlyExactForms) {
    CommandLine state;
    for (int i = 1; i < argc; ++i) readArgument(state, argv[i], onlyExactForms);
    return state;
}
