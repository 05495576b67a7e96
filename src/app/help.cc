#include "app/help.h"

#include "app/help_text.h"
#include "platform/code_pages.h"

namespace {

void putLines(OutputSink& sink, const HelpText& text) {
    for (int32_t i = 0; i < text.count; ++i) sink.putString(text.lines[i]);
}

// The Japanese lines in the encoding of this platform's console.
const HelpText& japaneseHelp() {
    return platform::japaneseHelpInShiftJis() ? JAPANESE_HELP_SHIFT_JIS : JAPANESE_HELP_UTF8;
}

}  // namespace

void printHelp(OutputSink& sink, bool englishSwitch, bool japaneseSwitch) {
    bool systemIsJapanese = GetSystemDefaultLangID() == LANGUAGE_ID_JAPANESE;
    bool japanese = japaneseSwitch || (!englishSwitch && systemIsJapanese);
    if (japanese) {
        putLines(sink, japaneseHelp());
        sink.putString(ENGLISH_HELP_HINT);
        return;
    }
    putLines(sink, ENGLISH_HELP);
    // An English help on a Japanese system was asked for with /E: point back to the other.
    if (systemIsJapanese) sink.putString(JAPANESE_HELP_HINT);
}
