#include "output/output_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_target.h"
#include "support/test_support.h"

namespace {

std::string pending(const OutputSink& sink) {
    return std::string(sink.pendingBytes(), sink.pendingLength());
}

TEST(OutputSinkFormatting, HexAndDecimal) {
    OutputSink sink(LineEnds::CrLf);
    sink.putHex(0x1F, 2);
    sink.putChar(' ');
    sink.putHex(0x1F, 0);
    sink.putHex(0x1F, -3);
    sink.putHex(0xDEADBEEF, 8);
    sink.putChar(' ');
    sink.putHex(0xABC, 1);  // only the lowest nibbles that fit the width
    sink.putChar(' ');
    sink.putDecimal(0);
    sink.putChar(' ');
    sink.putDecimal(4294967295u);
    sink.putChar(' ');
    sink.putDecimal(1000);
    EXPECT_EQ(pending(sink), "1f deadbeef c 0 4294967295 1000");
}

TEST(OutputSinkFormatting, HexWidthIsCappedAtTwenty) {
    OutputSink sink(LineEnds::CrLf);
    sink.putHex(0x1F, 25);
    std::string digits = pending(sink);
    ASSERT_EQ(digits.size(), 20u);
    EXPECT_EQ(digits.substr(12), "0000001f");
}

TEST(OutputSinkFormatting, LineFeedsBecomeCrLfAndOtherBytesPassUnchanged) {
    OutputSink sink(LineEnds::CrLf);
    sink.putString("a\r\nb\n");
    sink.putChar('\n');
    sink.putChar(0x141);  // only the low byte is appended
    sink.putString("\x82\xa0\xff\t");
    EXPECT_EQ(pending(sink), "a\r\r\nb\r\n\r\nA\x82\xa0\xff\t");
}

// The console and the log end their lines as the platform's programs do; dumps always in CR LF.
TEST(OutputSinkFormatting, ConsoleLinesEndAsThePlatformsDo) {
    OutputSink console;
    console.putString("a\nb\n");
    EXPECT_EQ(pending(console), platform::CONSOLE_LINES_END_IN_CR_LF ? "a\r\nb\r\n" : "a\nb\n");
    OutputSink dump(LineEnds::CrLf);
    dump.putString("a\nb\n");
    EXPECT_EQ(pending(dump), "a\r\nb\r\n");
}

// A whole line at a time gives the same bytes as putChar byte by byte, line feeds included, and
// flushes after the line once the threshold is reached.
TEST(OutputSinkFormatting, PutTextIsPutCharForEachByte) {
    const std::string texts[] = {"% 41 42 -- # AB\n", "two\nlines\n", "no line end", ""};
    for (const std::string& text : texts) {
        OutputSink byBytes(LineEnds::CrLf), byText(LineEnds::CrLf);
        for (char c : text) byBytes.putChar(static_cast<unsigned char>(c));
        byText.putText(text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_EQ(pending(byText), pending(byBytes)) << text;
    }
}

class OutputSinkFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FileTarget first{dir / "first.txt"};
    test::FileTarget second{dir / "second.txt"};
    void SetUp() override {
        ASSERT_TRUE(first.isOpen());
        ASSERT_TRUE(second.isOpen());
    }
};

// What reaches a file while text is appended, and what is left in the buffer: the flush comes
// only once a whole unit (a character with its CR, or a number) has brought the buffer to 1024.
TEST_F(OutputSinkFiles, FlushesAtTheThresholdAfterWholeUnits) {
    struct Case {
        const char* name;
        void (*appendAfter1023)(OutputSink&);  // runs once 1023 bytes are buffered
        size_t written;                        // bytes in the file afterwards
        uint32_t pendingAfter;
        const char* writtenEnd;                // the last bytes of the file
    };
    const Case cases[] = {
        {"nothing more", [](OutputSink&) {}, 0, 1023, ""},
        {"one character", [](OutputSink& s) { s.putChar('z'); }, 1024, 0, "az"},
        {"line feed", [](OutputSink& s) { s.putChar('\n'); }, 1025, 0, "a\r\n"},
        {"two characters", [](OutputSink& s) { s.putString("yz"); }, 1024, 1, "ay"},
        {"20 hex digits", [](OutputSink& s) { s.putHex(0xABCDEF12, 20); }, 1043, 0, "abcdef12"},
        {"largest decimal", [](OutputSink& s) { s.putDecimal(4294967295u); }, 1033, 0,
         "a4294967295"},
        {"a hex line", [](OutputSink& s) { s.putText("% 41 # A\n", 9); }, 1033, 0, "% 41 # A\r\n"},
    };
    for (const Case& c : cases) {
        test::FileTarget file(dir / (std::string(c.name) + ".txt"));
        ASSERT_TRUE(file.isOpen());
        OutputSink sink(LineEnds::CrLf);
        sink.attachPrimary(file.file());
        sink.putString(std::string(1023, 'a').c_str());
        EXPECT_EQ(file.contents().size(), 0u) << c.name;
        c.appendAfter1023(sink);
        std::string written = file.contents();
        EXPECT_EQ(written.size(), c.written) << c.name;
        std::string end = c.writtenEnd;
        EXPECT_EQ(written.substr(written.size() - std::min(end.size(), written.size())), end)
            << c.name;
        EXPECT_EQ(sink.pendingLength(), c.pendingAfter) << c.name;
    }
}

TEST_F(OutputSinkFiles, LongTextGoesOutInThresholdSizedWrites) {
    OutputSink sink(LineEnds::CrLf);
    sink.attachPrimary(first.file());
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line\n";  // 1800 bytes after conversion
    sink.putString(text.c_str());
    EXPECT_EQ(first.contents().size(), 1024u);
    EXPECT_EQ(sink.pendingLength(), 1800u - 1024u);
    sink.flush();
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "line\r\n";
    EXPECT_EQ(first.contents(), expected);
}

TEST_F(OutputSinkFiles, BothTargetsGetTheSameBytesAndDetachFlushesFirst) {
    OutputSink sink(LineEnds::CrLf);
    sink.attachPrimary(first.file());
    sink.attachSecondary(second.file());
    sink.putString("one\n");
    sink.detachSecondary();
    EXPECT_EQ(first.contents(), "one\r\n");
    EXPECT_EQ(second.contents(), "one\r\n");
    sink.putString("two\n");
    sink.detachPrimary();
    EXPECT_EQ(first.contents(), "one\r\ntwo\r\n");
    EXPECT_EQ(second.contents(), "one\r\n");
    // A detached target can be attached again.
    sink.attachSecondary(second.file());
    sink.putString("three");
    sink.flush();
    EXPECT_EQ(first.contents(), "one\r\ntwo\r\n");
    EXPECT_EQ(second.contents(), "one\r\nthree");
    EXPECT_EQ(sink.failedTargets(), 0u);
}

TEST_F(OutputSinkFiles, TextBufferedBeforeAttachReachesTheNewTarget) {
    OutputSink sink(LineEnds::CrLf);
    sink.putString("discarded");
    sink.flush();  // no target: the bytes are dropped
    EXPECT_EQ(sink.pendingLength(), 0u);
    sink.attachPrimary(first.file());
    sink.putString("early ");
    sink.attachSecondary(second.file());
    sink.putString("late");
    sink.flush();
    EXPECT_EQ(first.contents(), "early late");
    EXPECT_EQ(second.contents(), "early late");
}

TEST_F(OutputSinkFiles, DestructorFlushes) {
    {
        OutputSink sink(LineEnds::CrLf);
        sink.attachPrimary(first.file());
        sink.putString("last words\n");
        EXPECT_EQ(first.contents(), "");
    }
    EXPECT_EQ(first.contents(), "last words\r\n");
}

// A target whose every write fails shows, through failedTargets(), whether a write was issued.
TEST(OutputSinkWrites, EmptyFlushIssuesNoWrite) {
    OutputSink sink(LineEnds::CrLf);
    sink.attachPrimary(nullptr);
    sink.attachSecondary(nullptr);
    sink.flush();
    sink.detachSecondary();
    EXPECT_EQ(sink.failedTargets(), 0u);
    sink.attachSecondary(nullptr);
    sink.putChar('x');
    sink.flush();
    EXPECT_EQ(sink.failedTargets(), TARGET_PRIMARY | TARGET_SECONDARY);
    EXPECT_EQ(sink.pendingLength(), 0u);
}

}  // namespace
