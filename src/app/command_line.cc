#include "app/command_line.h"

namespace {

int32_t lengthOf(const char* text) {
    int32_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

bool isDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// The row of a slash argument and where its value begins (null without ':'); null when the
// argument is none of the table's forms. The name ends at the first ':', so "/XD:x" is /XD and
// never /X with a value.
const OptionRow* slashFormOf(const char* argument, const char** value) {
    const char* name = argument + 1;
    int32_t length = 0;
    while (name[length] != '\0' && name[length] != ':') ++length;
    const OptionRow* optionRow = findSlashOption(name, length);
    *value = name[length] == ':' ? name + length + 1 : nullptr;
    return optionRow;
}

// Whether a slash argument is exactly one of the table's forms, its value of the right syntax.
bool isExactSlashForm(const char* argument) {
    const char* value = nullptr;
    const OptionRow* optionRow = slashFormOf(argument, &value);
    if (optionRow == nullptr) return false;
    if (value == nullptr) return optionRow->value != OptionValue::Required;
    if (optionRow->value == OptionValue::None) return false;
    return optionRow->syntax == ValueSyntax::Text || isDigits(value);
}

// The count that `digits` asks for, or 0 when it is not 1 to MAX_WORKER_COUNT. The value stops
// growing once it is too large, so that no number of digits can overflow it.
int32_t workerCountOf(const char* digits) {
    if (!isDigits(digits)) return 0;
    int32_t count = 0;
    for (const char* digit = digits; *digit != '\0'; ++digit) {
        if (count <= MAX_WORKER_COUNT) count = count * 10 + (*digit - '0');
    }
    return count <= MAX_WORKER_COUNT ? count : 0;
}

class Reader {
public:
    explicit Reader(CommandLine& state) : state_(state) {}

    void readSwitch(const char* argument);
    void readOptions(const char* argument);

private:
    void readLongOption(const char* argument);
    void readShortOptions(const char* argument);
    // Acts on one option; `value` is null when none was given.
    void apply(const OptionRow& optionRow, const char* value);
    void applyPattern(const OptionRow& optionRow, PatternKind kind, const char* value);
    void fail(UsageProblem problem, const OptionRow* optionRow);

    CommandLine& state_;
    // Where the option being read was found, for the fault it may have.
    const char* argument_ = nullptr;
    Spelling spelling_ = Spelling::Slash;
    char letter_ = 0;
};

void Reader::fail(UsageProblem problem, const OptionRow* optionRow) {
    if (state_.error.problem != UsageProblem::None) return;
    state_.error = UsageError{problem, spelling_, argument_, optionRow, letter_};
}

void Reader::readSwitch(const char* switchArgument) {
    argument_ = switchArgument;
    spelling_ = Spelling::Slash;
    letter_ = 0;
    const char* value = nullptr;
    const OptionRow* optionRow = slashFormOf(switchArgument, &value);
    // Where every '/' argument is a switch, this is where "/", "/Z", "/BB" and "/B:" are caught.
    if (optionRow == nullptr || (value != nullptr && optionRow->value == OptionValue::None)) {
        fail(UsageProblem::UnknownSwitch, nullptr);
        return;
    }
    if (value == nullptr && optionRow->value == OptionValue::Required) {
        fail(UsageProblem::MissingValue, optionRow);
        return;
    }
    apply(*optionRow, value);
}

void Reader::readOptions(const char* word) {
    argument_ = word;
    if (word[1] == '-') {
        readLongOption(word);
    } else {
        readShortOptions(word);
    }
}

// "--name" or "--name=value"; the value may be empty only where the option has none.
void Reader::readLongOption(const char* word) {
    spelling_ = Spelling::Long;
    letter_ = 0;
    const char* name = word + 2;
    int32_t length = 0;
    while (name[length] != '\0' && name[length] != '=') ++length;
    const OptionRow* optionRow = findLongOption(name, length);
    if (optionRow == nullptr) {
        fail(UsageProblem::UnknownOption, nullptr);
        return;
    }
    const char* value = name[length] == '=' ? name + length + 1 : nullptr;
    if (value != nullptr && optionRow->value == OptionValue::None) {
        fail(UsageProblem::UnexpectedValue, optionRow);
        return;
    }
    // "--log=" and "--jobs=" give no value; "--include=" gives an empty pattern.
    bool pattern = optionRow->value == OptionValue::Required;
    if ((value == nullptr && pattern) || (value != nullptr && *value == '\0' && !pattern)) {
        fail(UsageProblem::MissingValue, optionRow);
        return;
    }
    apply(*optionRow, value);
}

// "-b", "-bsH": letters, case-sensitive. A letter that takes a value takes the rest of the word
// ("-lrun.log", "-sj4"), and nothing when it is the last letter.
void Reader::readShortOptions(const char* word) {
    spelling_ = Spelling::Short;
    for (const char* at = word + 1; *at != '\0'; ++at) {
        letter_ = *at;
        const OptionRow* optionRow = findShortOption(*at);
        if (optionRow == nullptr) {
            fail(UsageProblem::UnknownOption, nullptr);
            return;
        }
        if (optionRow->value == OptionValue::None) {
            apply(*optionRow, nullptr);
            continue;
        }
        const char* value = at[1] != '\0' ? at + 1 : nullptr;
        if (value == nullptr && optionRow->value == OptionValue::Required) {
            fail(UsageProblem::MissingValue, optionRow);
        } else {
            apply(*optionRow, value);
        }
        return;
    }
}

void Reader::applyPattern(const OptionRow& optionRow, PatternKind kind, const char* value) {
    int32_t length = lengthOf(value);
    if (length == 0) {
        fail(UsageProblem::EmptyPattern, &optionRow);
    } else if (length > MAX_PATTERN_BYTES) {
        fail(UsageProblem::PatternTooLong, &optionRow);
    } else if (!state_.patterns.add(kind, value, length)) {
        fail(UsageProblem::TooManyPatterns, &optionRow);
    }
}

void Reader::apply(const OptionRow& optionRow, const char* value) {
    switch (optionRow.id) {
        case OptionId::Backup:
            state_.backupSwitch = true;
            break;
        case OptionId::Restore:
            state_.modeFlags |= MODE_RESTORE;
            break;
        case OptionId::Clean:
            state_.modeFlags |= MODE_CLEAN;
            break;
        case OptionId::Verify:
            state_.modeFlags |= MODE_VERIFY;
            break;
        case OptionId::Record:
            state_.fileDumpSwitch = true;
            break;
        case OptionId::Recursive:
            state_.recurseSwitch = true;
            break;
        case OptionId::Directories:
            state_.modeFlags |= MODE_DIRECTORIES;
            break;
        case OptionId::Hidden:
            state_.modeFlags |= MODE_HIDDEN;
            break;
        case OptionId::SkipEncrypted:
            state_.modeFlags |= MODE_SKIP_ENCRYPTED;
            break;
        case OptionId::Include:
            applyPattern(optionRow, PatternKind::IncludeStream, value);
            break;
        case OptionId::Exclude:
            applyPattern(optionRow, PatternKind::ExcludeStream, value);
            break;
        case OptionId::ExcludeDir:
            applyPattern(optionRow, PatternKind::ExcludeDirectory, value);
            break;
        case OptionId::Log:
            ++state_.logCount;
            state_.logFileName = value != nullptr ? value : DEFAULT_LOG_FILE_NAME;
            break;
        case OptionId::Quiet:
            state_.quietSwitch = true;
            break;
        case OptionId::English:
            state_.englishSwitch = true;
            break;
        case OptionId::Japanese:
            state_.japaneseSwitch = true;
            break;
        case OptionId::Jobs: {
            // A count out of range leaves the count as it was.
            int32_t count = value == nullptr ? DEFAULT_WORKER_COUNT : workerCountOf(value);
            if (count == 0) {
                fail(UsageProblem::BadCount, &optionRow);
            } else {
                state_.workerCount = count;
            }
            break;
    }
    case OptionId::Help:
        state_.helpSwitch = true;
        if (state_.question == Question::None) state_.question = Question::Help;
        break;
    case OptionId::Version:
        if (state_.question == Question::None) state_.question = Question::Version;
        break;
    }
}

}  // namespace

bool isSwitch(const char* argument, bool onlyExactForms) {
    if (argument[0] != '/') return false;
    return !onlyExactForms || isExactSlashForm(argument);
}

ArgumentKind ArgumentCursor::next(const char* argument) {
    if (optionsEnded_) return ArgumentKind::Operand;
    if (argument[0] == '-' && argument[1] == '-' && argument[2] == '\0') {
        optionsEnded_ = true;
        return ArgumentKind::EndOfOptions;
    }
    // A lone "-" is an operand, as it is to GNU programs.
    if (argument[0] == '-' && argument[1] != '\0') return ArgumentKind::Options;
    if (isSwitch(argument, exactForms_)) return ArgumentKind::Switch;
    return ArgumentKind::Operand;
}

CommandLine readCommandLine(int argc, char** argv, bool onlyExactForms) {
    CommandLine state;
    Reader reader(state);
    ArgumentCursor cursor(onlyExactForms);
    for (int i = 1; i < argc; ++i) {
        switch (cursor.next(argv[i])) {
        case ArgumentKind::Operand: ++state.operandCount; break;
        case ArgumentKind::Switch: reader.readSwitch(argv[i]); break;
        case ArgumentKind::Options: reader.readOptions(argv[i]); break;
        case ArgumentKind::EndOfOptions: break;
        }
    }
    return state;
}
