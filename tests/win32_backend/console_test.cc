// Standard output and error on a console: UTF-8 goes to WriteConsoleW as UTF-16, a character
// split between two writes is carried to the second, never converted in halves; a file, a pipe
// or NUL gets the bytes as they are.
#include "platform/windows/console_target.h"
#include "win32_backend/backend_fixture.h"
#include "win32_fake/console_fake.h"

namespace win32test {
namespace {

class ConsoleTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        win32fake::resetConsoles();
    }
    void TearDown() override {
        win32fake::resetConsoles();
        BackendTest::TearDown();
    }
};

// Everything the console was given, and whether any call ended inside a surrogate pair.
struct Shown {
    std::u16string units;
    bool pairSplit = false;
};

Shown shownOn(DWORD which) {
    Shown shown;
    for (const std::u16string& call : win32fake::consoleWrites(which)) {
        if (!call.empty() && call.back() >= 0xD800 && call.back() < 0xDC00) shown.pairSplit = true;
        shown.units += call;
    }
    return shown;
}

bool putBytes(platform::WritableFile& target, const std::string& bytes) {
    uint32_t written = 0;
    platform::Status status = target.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size()), &written);
    return status.ok() && written == bytes.size();
}

struct TextCase {
    const char* what;
    std::string utf8;
    std::u16string shown;
};

const TextCase TEXTS[] = {
    {"Latin", "caf\xC3\xA9.txt\r\n", u"caf\u00E9.txt\r\n"},
    {"CJK", "\xE4\xB8\xAD\xE6\x96\x87.txt", u"\u4E2D\u6587.txt"},
    {"emoji beyond the BMP",
     "a\xF0\x9F\x98\x80"
     "b",
     u"a\U0001F600b"},
    {"the smallest three- and four-byte forms", "\xE0\xA0\x80\xF0\x90\x80\x80",
     u"\u0800\U00010000"},
    {"bytes that are no UTF-8",
     "a\xFF"
     "b\x80"
     "c\xC0\xAF",
     u"a\uFFFDb\uFFFDc\uFFFD\uFFFD"},
    {"an encoded surrogate and a value past U+10FFFF", "\xED\xA0\x80|\xF4\x90\x80\x80",
     u"\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"a character cut short inside the text",
     "\xE4\xB8"
     "x\xF0\x9F\x98"
     "y",
     u"\uFFFD\uFFFDx\uFFFD\uFFFD\uFFFDy"},
};

// However the bytes are cut into three writes, the console shows what one write shows, and no
// call ends inside a character.
TEST_F(ConsoleTest, EveryCutIntoThreeWritesShowsWhatOneWriteShows) {
    win32fake::makeConsole(STD_OUTPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (const TextCase& text : TEXTS) {
        size_t size = text.utf8.size();
        for (size_t first = 0; first <= size; ++first) {
            for (size_t second = first; second <= size; ++second) {
                win32fake::resetConsoles();
                win32fake::makeConsole(STD_OUTPUT_HANDLE);
                platform::ConsoleTarget console(output);
                ASSERT_TRUE(putBytes(console, text.utf8.substr(0, first)));
                ASSERT_TRUE(putBytes(console, text.utf8.substr(first, second - first)));
                ASSERT_TRUE(putBytes(console, text.utf8.substr(second)));
                Shown shown = shownOn(STD_OUTPUT_HANDLE);
                EXPECT_EQ(shown.units, text.shown)
                    << text.what << ", cut at " << first << " and " << second;
                EXPECT_FALSE(shown.pairSplit) << text.what;
            }
        }
    }
}

// A character that the last write left unfinished shows as U+FFFD once the target is closed.
TEST_F(ConsoleTest, CharacterUnfinishedAtTheCloseShowsAsOneReplacement) {
    win32fake::makeConsole(STD_OUTPUT_HANDLE);
    platform::ConsoleTarget console(GetStdHandle(STD_OUTPUT_HANDLE));
    ASSERT_TRUE(putBytes(console, "ok\xF0\x9F"));
    EXPECT_EQ(shownOn(STD_OUTPUT_HANDLE).units, u"ok");
    EXPECT_TRUE(console.close().ok());
    EXPECT_EQ(shownOn(STD_OUTPUT_HANDLE).units, u"ok\uFFFD");
    EXPECT_TRUE(console.close().ok());
    EXPECT_EQ(shownOn(STD_OUTPUT_HANDLE).units, u"ok\uFFFD");
}

// A long text goes out in several calls, each ending after a whole character, and a console that
// takes fewer units than it is given gets the rest in the next call.
TEST_F(ConsoleTest, LongTextReachesAConsoleThatTakesAFewUnitsAtATime) {
    std::string utf8;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        utf8 += "\xF0\x9F\x98\x80\xE4\xB8\xAD";
        expected += u"\U0001F600\u4E2D";
    }
    win32fake::makeConsole(STD_ERROR_HANDLE);
    platform::ConsoleTarget console(GetStdHandle(STD_ERROR_HANDLE));
    ASSERT_TRUE(putBytes(console, utf8));
    Shown whole = shownOn(STD_ERROR_HANDLE);
    EXPECT_EQ(whole.units, expected);
    EXPECT_FALSE(whole.pairSplit);
    EXPECT_GT(win32fake::consoleWrites(STD_ERROR_HANDLE).size(), 1u);

    win32fake::resetConsoles();
    win32fake::makeConsole(STD_ERROR_HANDLE);
    win32fake::limitUnitsPerConsoleWrite(7);
    ASSERT_TRUE(putBytes(console, utf8));
    EXPECT_EQ(shownOn(STD_ERROR_HANDLE).units, expected);
}

TEST_F(ConsoleTest, AFailedConsoleWriteIsReportedWithItsError) {
    win32fake::makeConsole(STD_OUTPUT_HANDLE);
    platform::ConsoleTarget console(GetStdHandle(STD_OUTPUT_HANDLE));
    win32fake::failCall("WriteConsoleW", ERROR_WRITE_FAULT);
    uint32_t written = 99;
    platform::Status status = console.write(reinterpret_cast<const uint8_t*>("abc"), 3, &written);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.systemError, ERROR_WRITE_FAULT);
    EXPECT_EQ(written, 0u);
}

// The backend's standard handles: a console gets UTF-16, any other handle the bytes; the one
// that is a console and the one that is not are told apart each, and again when that changes.
TEST_F(ConsoleTest, StandardHandlesWriteToAConsoleAsUtf16AndElsewhereAsBytes) {
    win32fake::makeConsole(STD_OUTPUT_HANDLE);
    platform::WritableFile* output = files_.standardOutput();
    platform::WritableFile* error = files_.standardError();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(putBytes(*output, "caf\xC3"));
    ASSERT_TRUE(putBytes(*output, "\xA9"));
    ASSERT_TRUE(putBytes(*error, "caf\xC3\xA9"));
    EXPECT_EQ(shownOn(STD_OUTPUT_HANDLE).units, u"caf\u00E9");
    EXPECT_EQ(win32fake::standardOutputText(), "");
    EXPECT_EQ(win32fake::standardErrorText(), "caf\xC3\xA9");
    EXPECT_TRUE(win32fake::consoleWrites(STD_ERROR_HANDLE).empty());

    win32fake::resetConsoles();  // standard output redirected to a file
    output = files_.standardOutput();
    ASSERT_TRUE(putBytes(*output, "\xE4\xB8\xAD"));
    EXPECT_EQ(win32fake::standardOutputText(), "\xE4\xB8\xAD");
    EXPECT_TRUE(win32fake::consoleWrites(STD_OUTPUT_HANDLE).empty());
}

}  // namespace
}  // namespace win32test
