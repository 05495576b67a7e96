// The lines of the help text, each written with one putString.
#pragma once

#include <stdint.h>

struct HelpText {
    const char* const* lines;
    int32_t count;
};

// Up to and including the closing paragraph.
extern const HelpText ENGLISH_HELP;
// The same Japanese lines, for a UTF-8 terminal and for a Shift_JIS (code page 932) console.
extern const HelpText JAPANESE_HELP_UTF8;
extern const HelpText JAPANESE_HELP_SHIFT_JIS;

// The cross-reference lines that end a help when the other language is likely wanted too.
constexpr const char* JAPANESE_HELP_HINT = "For Japanese help, invoke: QELVOR /? /J\n";
constexpr const char* ENGLISH_HELP_HINT = "For English help, invoke: QELVOR /? /E\n";
