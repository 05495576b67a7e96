// The usage text, in English or in Japanese.
#pragma once

#include "output/output_sink.h"

// The system's default language identifier that makes the Japanese help the default.
constexpr LANGID LANGUAGE_ID_JAPANESE = 0x0411;

// Writes the help to `sink`: the Japanese one with /J, else the English one with /E, else the one
// of the system's default language. Does not flush.
void printHelp(OutputSink& sink, bool englishSwitch, bool japaneseSwitch);
