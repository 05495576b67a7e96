#include "app/help.h"

#include "platform/file_system.h"

namespace {

void putLines(OutputSink& sink, const HelpText& text) {
    for (int32_t i = 0; i < text.count; ++i) sink.putString(text.lines[i]);
}

// Appends `text` to the line at `out` + `*length`, leaving room for the NUL.
void append(char* out, int32_t* length, const char* text) {
    for (; *text != '\0' && *length < HELP_LINE_CAPACITY - 1; ++text) out[(*length)++] = *text;
}

// Pads the line with spaces up to `column` (at least one space when it is there already).
void padTo(char* out, int32_t* length, int32_t column) {
    do {
        append(out, length, " ");
    } while (*length < column && *length < HELP_LINE_CAPACITY - 1);
}

// The value after an option's name, `mark` before it: "[:FILE]" when it may be left out,
// ":PAT" when it is needed, nothing for an option without one.
void appendValueForm(char* out, int32_t* length, const OptionRow& optionRow, const char* mark) {
    if (optionRow.value == OptionValue::None) return;
    bool optional = optionRow.value == OptionValue::Optional;
    if (optional) append(out, length, "[");
    append(out, length, mark);
    append(out, length, optionRow.valueName);
    if (optional) append(out, length, "]");
}

// "/L[:FILE]", "/I:PAT", "/B"; empty for a row without a slash form.
void appendSlashForm(char* out, int32_t* length, const OptionRow& optionRow) {
    if (optionRow.slashName == nullptr) return;
    append(out, length, "/");
    append(out, length, optionRow.slashName);
    appendValueForm(out, length, optionRow, ":");
}

// "-l, --log[=FILE]", "    --include=PAT", "-b, --backup": long names line up under each other.
void appendGnuForms(char* out, int32_t* length, const OptionRow& optionRow) {
    if (optionRow.shortName != 0) {
        char shortForm[] = {'-', optionRow.shortName, '\0'};
        append(out, length, shortForm);
        if (optionRow.longName != nullptr) append(out, length, ", ");
    } else {
        append(out, length, "    ");
    }
    if (optionRow.longName == nullptr) return;
    append(out, length, "--");
    append(out, length, optionRow.longName);
    appendValueForm(out, length, optionRow, "=");
}

}  // namespace

int32_t formatOptionLine(const HelpLanguage& language, int32_t row, char* out) {
    const OptionRow& optionRow = OPTIONS[row];
    int32_t length = 0;
    append(out, &length, "  ");
    appendSlashForm(out, &length, optionRow);
    padTo(out, &length, 2 + HELP_SLASH_COLUMNS);
    appendGnuForms(out, &length, optionRow);
    padTo(out, &length, 2 + HELP_SLASH_COLUMNS + HELP_GNU_COLUMNS);
    append(out, &length, language.optionText(row));
    append(out, &length, "\n");
    out[length] = '\0';
    return length;
}

void printHelpIn(OutputSink& sink, const HelpLanguage& language) {
    putLines(sink, language.intro);
    char line[HELP_LINE_CAPACITY];
    for (int32_t group = 0; group < OPTION_GROUP_COUNT; ++group) {
        sink.putString(language.headings[group]);
        for (int32_t row = 0; row < OPTION_COUNT; ++row) {
            if (static_cast<int32_t>(OPTIONS[row].group) != group) continue;
            formatOptionLine(language, row, line);
            sink.putString(line);
        }
    }
    putLines(sink, language.notes);
}

void printHelp(OutputSink& sink, bool englishSwitch, bool japaneseSwitch) {
    bool systemIsJapanese = platform::systemFileSystem().systemLanguage() == LANGUAGE_ID_JAPANESE;
    bool japanese = japaneseSwitch || (!englishSwitch && systemIsJapanese);
    if (japanese) {
        printHelpIn(sink, JAPANESE_HELP_UTF8);
        sink.putString(ENGLISH_HELP_HINT);
        return;
    }
    printHelpIn(sink, ENGLISH_HELP);
    // An English help on a Japanese system was asked for with /E: point back to the other.
    if (systemIsJapanese) sink.putString(JAPANESE_HELP_HINT);
}
