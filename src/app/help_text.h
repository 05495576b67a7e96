// The fixed parts of the help in each language: the paragraph before the option lines, the
// headings of the groups, and the notes after them. The option lines themselves come from the
// table of options (app/options.h); help.cc puts the two together.
#pragma once

#include <stdint.h>

#include "app/options.h"

struct HelpText {
    const char* const* lines;
    int32_t count;
};

struct HelpLanguage {
    HelpText intro;                                  // up to the first group
    const char* const* headings;                     // one per OptionGroup, in its order
    const char* (*optionText)(int32_t row);          // the text of row `row` of OPTIONS
    HelpText notes;                                  // after the last group, up to and including
                                                     // the closing paragraph
};

// The English help and the Japanese one, both UTF-8.
extern const HelpLanguage ENGLISH_HELP;
extern const HelpLanguage JAPANESE_HELP_UTF8;

// The cross-reference lines that end a help when the other language is likely wanted too.
constexpr const char* JAPANESE_HELP_HINT = "For Japanese help, invoke: QELVOR /? /J\n";
constexpr const char* ENGLISH_HELP_HINT = "For English help, invoke: QELVOR /? /E\n";

// An option line: two spaces, the slash form, the GNU-style forms, then the text, each form in a
// column of its own width. A text may take HELP_TEXT_COLUMNS columns, so that a line is at most
// 79 columns wide (a Japanese character takes two).
constexpr int32_t HELP_SLASH_COLUMNS = 11;
constexpr int32_t HELP_GNU_COLUMNS = 23;
constexpr int32_t HELP_TEXT_COLUMNS = 79 - 2 - HELP_SLASH_COLUMNS - HELP_GNU_COLUMNS;
