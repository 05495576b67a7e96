// How a restore reads a dump's file name: UTF-8 when it is UTF-8, else the legacy code page.
#include <gtest/gtest.h>

#include <string>

#include "platform/name_encoding.h"

namespace {

bool validUtf8(const std::string& text) {
    return platform::isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<int32_t>(text.size()));
}

TEST(NameEncoding, Utf8Validity) {
    for (const char* text : {"", "a.txt", "\xE4\xBA\x88\xE5\xAE\x9A\xE8\xA1\xA8",  // 予定表
                             "\xC2\xB9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(validUtf8(text)) << text;
    }
    for (const char* text :
         {"\x97\x5C\x92\xE8\x95\x5C",  // 予定表 in CP932
          "\x80", "\xC0\xAF",           // a stray continuation byte, an overlong '/'
          "\xE0\x80\xAF", "\xED\xA0\x80",  // an overlong '/', a surrogate
          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE4\xBA", "a\xC2"}) {
        EXPECT_FALSE(validUtf8(text)) << text;
    }
}

TEST(NameEncoding, Utf8NamesHaveNoLeadBytesWhateverTheCodePage) {
    const std::string utf8 = "\xE8\xA1\xA8.txt";  // 表.txt
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    EXPECT_TRUE(platform::leadBytesOfDumpName(bytes, static_cast<int32_t>(utf8.size())).isEmpty());
    EXPECT_TRUE(platform::isWellFormedDumpName(bytes, static_cast<int32_t>(utf8.size())));
#ifdef _WIN32
    EXPECT_EQ(platform::codePageOfDumpName(bytes, static_cast<int32_t>(utf8.size())), CP_UTF8);
    const std::string legacy = "\x95\x5C.txt";  // 表.txt in CP932
    const uint8_t* legacyBytes = reinterpret_cast<const uint8_t*>(legacy.data());
    EXPECT_EQ(platform::codePageOfDumpName(legacyBytes, static_cast<int32_t>(legacy.size())),
              platform::legacyCodePage());
#else
    EXPECT_EQ(platform::codePageOfDumpName(bytes, static_cast<int32_t>(utf8.size())), CP_ACP);
    // Bytes are names as they are: a name that is not UTF-8 is still a file's own name.
    const uint8_t notUtf8[] = {'x', 0xFF, 0xFE};
    EXPECT_TRUE(platform::isWellFormedDumpName(notUtf8, 3));
    EXPECT_TRUE(platform::leadBytesOfDumpName(notUtf8, 3).isEmpty());
#endif
}

}  // namespace
