// The code page calls: one code page, UTF-8, everywhere; and the conversion back to bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

// Holds the code page calls to UTF-8: the queries keep answering 65001 after the console is told
// to use another page, the locale query gives the same number as text, and converting wide text
// back restores the original bytes, even those that were never valid UTF-8. The tests share no
// state, and each last error is read directly after the call that failed.
TEST(PlatformCodePages, EverythingIsUtf8AndSettingTheConsoleChangesNothing) {
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_EQ(CP_UTF8, 65001u);
    EXPECT_EQ(GetConsoleOutputCP(), CP_UTF8);
    EXPECT_TRUE(SetConsoleOutputCP(932));
    EXPECT_EQ(GetConsoleOutputCP(), CP_UTF8);
    for (int b = 0; b < 256; ++b) {
        EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, static_cast<BYTE>(b))) << b;
    }
}

TEST(PlatformCodePages, SystemDefaultAnsiCodePageIsAskedForLikeWindows) {
    char text[16] = "unchanged";
    // The size includes the terminator: "65001" is five characters plus a zero, so 6, and the
    // five-byte buffer below is one short.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, nullptr, 0), 6);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 16), 6);
    EXPECT_STREQ(text, "65001");
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x2, text, 16), 0);  // another question
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformCodePages, WideToBytesReversesBytesToWideInBothCodePageNames) {
    // Valid UTF-8 of one, two, three and four bytes, and stray bytes that are not UTF-8.
    const std::string bytes = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xFF\x80z";
    for (UINT codePage : {CP_ACP, CP_UTF8}) {
        WCHAR wide[32];
        int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        wide, 32);
        ASSERT_GT(units, 0) << codePage;
        // The letter and the two- and three-byte characters take units 0 to 2 and the surrogate
        // pair 3 and 4, so the stray byte is unit 5, as 0xDC00 + 0xFF.
        EXPECT_EQ(wide[5], 0xDCFF);  // the stray 0xFF, after a surrogate pair
        int needed = WideCharToMultiByte(codePage, 0, wide, units, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(needed, static_cast<int>(bytes.size()));
        char back[32];
        BOOL usedDefault = TRUE;
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide, units, back, 32, nullptr, &usedDefault),
                  needed);
        EXPECT_EQ(std::string(back, static_cast<size_t>(needed)), bytes);
        EXPECT_FALSE(usedDefault);
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide, units, back, needed - 1, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    const WCHAR terminated[] = {u'h', u'i', 0};
    char out[8] = "xxxxxxx";
    // A length of -1 reads up to the terminator and converts it too, hence 3 for "hi".
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, terminated, -1, out, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "hi");
    EXPECT_EQ(WideCharToMultiByte(1252, 0, terminated, -1, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
