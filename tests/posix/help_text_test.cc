// The two Japanese help tables must say the same: the Shift_JIS one, converted back from the
// UTF-8 one with the C library's converter, byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "app/help_text.h"

namespace {

// `text` in code page 932, or "<unconvertible>" when a character has no such form.
std::string toCodePage932(const char* text) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    std::string out(strlen(text) * 2 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char* outPtr = &out[0];
    size_t outLeft = out.size();
    size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || inLeft != 0) return "<unconvertible>";
    out.resize(out.size() - outLeft);
    return out;
}

TEST(HelpText, ShiftJisTableIsTheUtf8TableConverted) {
    ASSERT_EQ(JAPANESE_HELP_SHIFT_JIS.count, JAPANESE_HELP_UTF8.count);
    for (int32_t i = 0; i < JAPANESE_HELP_UTF8.count; ++i) {
        EXPECT_EQ(std::string(JAPANESE_HELP_SHIFT_JIS.lines[i]),
                  toCodePage932(JAPANESE_HELP_UTF8.lines[i]))
            << "line " << i + 1;
    }
}

TEST(HelpText, BothLanguagesEndWithTheirClosingParagraph) {
    // The English text has 23 lines before its closing paragraph, the Japanese one 24.
    EXPECT_EQ(ENGLISH_HELP.count, 24);
    EXPECT_EQ(JAPANESE_HELP_UTF8.count, 25);
    EXPECT_EQ(std::string(ENGLISH_HELP.lines[22]),
              "Any expression with wild cards does not work in a <directory> argument.\n\n");
    EXPECT_EQ(std::string(JAPANESE_HELP_UTF8.lines[23]),
              "ワイルドカード表現を <ディレクトリ> 引数に適用することはできません.\n\n");
}

}  // namespace
