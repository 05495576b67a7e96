// The wide command line in UTF-8: every argument converts strictly, and the first one after the
// program's name that holds a lone surrogate is named for the refusal.
#include "platform/utf8_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32_fake/win32_fake.h"

namespace {

struct ArgumentsCase {
    const char* what;
    std::vector<std::u16string> wide;
    std::vector<std::string> utf8;
    int unreadable;
};

const ArgumentsCase CASES[] = {
    {"ASCII, Latin, CJK and emoji",
     {u"qelvor", u"/B", u"caf\u00E9", u"\u4E2D\u6587", u"\U0001F600\u00FF"},
     {"qelvor", "/B", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80\xC3\xBF"},
     0},
    {"an empty argument", {u"qelvor", u"", u"x"}, {"qelvor", "", "x"}, 0},
    {"a lone high surrogate, then a lone low one",
     {u"qelvor", u"ok", std::u16string(u"a") + char16_t(0xD83D) + u"b",
      std::u16string(1, char16_t(0xDE00))},
     {"qelvor", "ok",
      "a\xEF\xBF\xBD"
      "b",
      "\xEF\xBF\xBD"},
     2},
    {"a surrogate pair in the wrong order",
     {u"qelvor", std::u16string() + char16_t(0xDE00) + char16_t(0xD83D)},
     {"qelvor", "\xEF\xBF\xBD\xEF\xBF\xBD"},
     1},
    {"the program's own name is never refused",
     {std::u16string(u"q") + char16_t(0xDC00), u"/B"},
     {"q\xEF\xBF\xBD", "/B"},
     0},
};

TEST(Utf8Arguments, EachArgumentConvertsStrictlyAndTheFirstUnreadableIsNamed) {
    win32fake::reset();
    for (const ArgumentsCase& c : CASES) {
        std::vector<const char16_t*> argv;
        for (const std::u16string& argument : c.wide) argv.push_back(argument.c_str());
        platform::Utf8Arguments arguments(static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(arguments.count(), static_cast<int>(c.utf8.size())) << c.what;
        for (int i = 0; i < arguments.count(); ++i) {
            EXPECT_EQ(std::string(arguments.values()[i]), c.utf8[i]) << c.what << ", " << i;
        }
        EXPECT_EQ(arguments.values()[arguments.count()], nullptr) << c.what;
        EXPECT_EQ(arguments.unreadable(), c.unreadable) << c.what;
    }
    // Strictly: the system is asked to fail on what does not convert, never to replace it.
    EXPECT_GT(win32fake::callCount("WideCharToMultiByte"), 0);
}

}  // namespace
