#include "app/refusals.h"

namespace {

bool operationGiven(const CommandLine& line) {
    return line.backupSwitch || line.fileDumpSwitch ||
           (line.modeFlags & (MODE_RESTORE | MODE_CLEAN | MODE_VERIFY)) != 0;
}

// "switch /MT:0" or "option --jobs=0": the argument as given, with the word for its kind.
void putArgument(OutputSink& sink, const UsageError& error) {
    sink.putString(error.spelling == Spelling::Slash ? "switch " : "option ");
    sink.putString(error.argument);
}

// "/I:PAT" or "--include=PAT": the form the option wants, in the spelling that was used.
void putWantedForm(OutputSink& sink, const UsageError& error) {
    const OptionRow& optionRow = *error.option;
    if (error.spelling == Spelling::Slash) {
        sink.putString("/");
        sink.putString(optionRow.slashName);
        sink.putString(":");
    } else if (error.spelling == Spelling::Long || optionRow.longName != nullptr) {
        sink.putString("--");
        sink.putString(optionRow.longName);
        sink.putString("=");
    } else {
        char letter[] = {'-', optionRow.shortName, '\0'};
        sink.putString(letter);
    }
    sink.putString(optionRow.valueName);
}

}  // namespace

void putUsageError(OutputSink& sink, const UsageError& error) {
    switch (error.problem) {
    case UsageProblem::None:
        return;
    case UsageProblem::UnknownSwitch:
        sink.putString("undefined switch specified: ");
        sink.putString(error.argument);
        return;
    case UsageProblem::UnknownOption:
        sink.putString("unknown option ");
        if (error.spelling == Spelling::Short) {
            char letter[] = {'-', error.letter, '\0'};
            sink.putString(letter);
            // The letter of a bundle: the whole word too, so that it can be found.
            if (error.argument[1] != error.letter || error.argument[2] != '\0') {
                sink.putString(" in ");
                sink.putString(error.argument);
            }
        } else {
            sink.putString(error.argument);
        }
        return;
    case UsageProblem::UnexpectedValue:
        putArgument(sink, error);
        sink.putString(": --");
        sink.putString(error.option->longName);
        sink.putString(" takes no value");
        return;
    case UsageProblem::MissingValue:
        putArgument(sink, error);
        sink.putString(" lacks its value: ");
        putWantedForm(sink, error);
        return;
    case UsageProblem::BadCount:
        putArgument(sink, error);
        sink.putString(" needs a number of directories from 1 to 64");
        return;
    case UsageProblem::EmptyPattern:
        putArgument(sink, error);
        sink.putString(" has an empty pattern: ");
        putWantedForm(sink, error);
        return;
    case UsageProblem::PatternTooLong:
        putArgument(sink, error);
        sink.putString(" has a pattern of more than ");
        sink.putDecimal(static_cast<uint32_t>(MAX_PATTERN_BYTES));
        sink.putString(" bytes");
        return;
    case UsageProblem::TooManyPatterns:
        putArgument(sink, error);
        sink.putString(" is a pattern too many: ");
        sink.putDecimal(static_cast<uint32_t>(MAX_NAME_PATTERNS));
        sink.putString(" patterns at most in all");
        return;
    case UsageProblem::PatternLineBreak:
        putArgument(sink, error);
        sink.putString(" has a pattern with a line break, which a dump cannot record");
        return;
    }
}

const char* combinationError(const CommandLine& line) {
    bool restoreOrClean = (line.modeFlags & (MODE_RESTORE | MODE_CLEAN)) != 0;
    if (line.backupSwitch && restoreOrClean) return "switch /B is combined with /R or /C";
    if (line.fileDumpSwitch && (line.recurseSwitch || line.backupSwitch || restoreOrClean)) {
        return "switch /U is combined with /S, /B, /R or /C";
    }
    if (line.logCount >= 2) return "switch /L is specified twice or more times";
    bool verify = (line.modeFlags & MODE_VERIFY) != 0;
    if (verify && (line.backupSwitch || line.fileDumpSwitch || restoreOrClean)) {
        return "switch /V is combined with /B, /R, /C or /U";
    }
    return nullptr;
}

const char* missingPartOf(const CommandLine& line) {
    bool operation = operationGiven(line);
    if (line.operandCount == 0 && !operation) return nullptr;  // only switches: help asked for
    if (!operation) return "no operation was given: one of /B, /R, /C, /V and /U";
    if (line.operandCount != 0) return nullptr;
    return line.fileDumpSwitch ? "no file was given" : "no directory was given";
}
