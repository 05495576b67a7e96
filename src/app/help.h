// The usage text, in English or in Japanese: a fixed paragraph, one line per row of the table
// of options (app/options.h) grouped as the table groups them, and fixed notes.
#pragma once

#include "app/help_text.h"
#include "output/output_sink.h"

// The system's default language identifier that makes the Japanese help the default.
constexpr LANGID LANGUAGE_ID_JAPANESE = 0x0411;

// The longest line of the help, its line feeds included.
constexpr int32_t HELP_LINE_CAPACITY = 256;

// Writes row `row`'s line of the help in `language` into `out` (HELP_LINE_CAPACITY bytes, NUL
// included), ending in a line feed; returns its length.
int32_t formatOptionLine(const HelpLanguage& language, int32_t row, char* out);

// Writes the whole help in `language` to `sink`, without the cross-reference line.
void printHelpIn(OutputSink& sink, const HelpLanguage& language);

// Writes the help to `sink`: the Japanese one with /J, else the English one with /E, else the one
// of the system's default language. Does not flush.
void printHelp(OutputSink& sink, bool englishSwitch, bool japaneseSwitch);
