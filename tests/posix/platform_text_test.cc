// MultiByteToWideChar over UTF-8 and the layer's reverse conversion: valid text decodes as
// UTF-16, every other byte survives as a lone surrogate, and any byte string comes back whole.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/faults.h"
#include "platform/posix/text.h"
#include "platform/win32.h"

namespace {

std::u16string decode(const std::string& bytes) {
    WCHAR out[64];
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out, 64);
    EXPECT_GT(n, 0);
    return std::u16string(out, n > 0 ? n : 0);
}

std::string roundTrip(const std::string& bytes) {
    std::u16string wide = posix::wideFromBytes(bytes.data(), bytes.size());
    return posix::bytesFromWide(wide.data(), wide.size());
}

}  // namespace

TEST(PlatformText, DecodesValidUtf8AndEscapesEveryOtherByte) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"ascii", "a:b", u"a:b"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE6\x97\xA5", u"\u65E5"},
        {"four-byte as a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"lone continuation", "\x80", u"\xDC80"},
        {"0xFF", "a\xFF", u"a\xDCFF"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"CESU surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"truncated at the end", "x\xE6\x97", u"x\xDCE6\xDC97"},
        {"truncated before ascii", "\xE6\x97z", u"\xDCE6\xDC97z"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.units) << c.what;
        EXPECT_EQ(roundTrip(c.bytes), c.bytes) << c.what;
    }
}

TEST(PlatformText, EveryShortByteStringRoundTrips) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(roundTrip(bytes), bytes) << a << " " << b;
        }
    }
    // Longer strings biased towards the bytes that start and continue sequences.
    std::mt19937 random(12345);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                         0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4,
                                         0xF5, 0xFF};
    for (int i = 0; i < 200000; ++i) {
        std::string bytes(1 + random() % 8, '\0');
        for (char& c : bytes) c = static_cast<char>(interesting[random() % sizeof interesting]);
        ASSERT_EQ(roundTrip(bytes), bytes);
    }
}

TEST(PlatformText, ReverseConversionOfUnitsThatNoByteStringProduces) {
    const WCHAR loneHigh[] = {0xD800, 'a'};
    EXPECT_EQ(posix::bytesFromWide(loneHigh, 2), "\xED\xA0\x80" "a");
    const WCHAR loneLowOutsideEscapes[] = {0xDC7F, 0xDD00};
    EXPECT_EQ(posix::bytesFromWide(loneLowOutsideEscapes, 2), "\xED\xB1\xBF\xED\xB4\x80");
    const WCHAR pairThenEscape[] = {0xD83D, 0xDE00, 0xDC80, 0};
    EXPECT_EQ(posix::bytesFromWide(pairThenEscape), "\xF0\x9F\x98\x80\x80");
}

TEST(PlatformText, CountsCapacityAndTheTerminatingNul) {
    WCHAR out[8] = {};
    // -1: through the NUL, which is counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "h\xC3\xA9", -1, out, 8), 3);
    EXPECT_EQ(std::u16string(out, 3), std::u16string(u"h\u00E9\0", 3));
    // An explicit count carries no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", 3, out, 8), 3);
    // Exactly full fits; one unit short fails and leaves the error.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x98\x80", 4, out, 2), 2);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x98\x80", 4, out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The conversion CreateFileW makes reuses one string: each result is that path's bytes alone,
// whether it is shorter or longer than the one before, ASCII or not.
TEST(PlatformText, ReusedStorageHoldsTheLatestConversionOnly) {
    const WCHAR longMixed[] = {'d', 'i', 'r', '/', 0x00E9, 'x', 'y', 'z', 0xDC80, 0};
    const WCHAR shortAscii[] = {'a', '/', 'b', 0};
    const WCHAR longerAscii[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0};
    const WCHAR empty[] = {0};
    std::string out = "left over from before";
    posix::bytesFromWide(longMixed, &out);
    EXPECT_EQ(out, "dir/\xC3\xA9xyz\x80");
    posix::bytesFromWide(shortAscii, &out);
    EXPECT_EQ(out, "a/b");
    posix::bytesFromWide(longerAscii, &out);
    EXPECT_EQ(out, "abcdefghijk");
    posix::bytesFromWide(empty, &out);
    EXPECT_EQ(out, "");
    posix::bytesFromWide(longMixed, &out);
    EXPECT_EQ(out, "dir/\xC3\xA9xyz\x80");
}

// Long ASCII paths are narrowed in blocks: one other unit anywhere, in a whole block or in what
// follows the last one, still gives its UTF-8 form, and a path of ASCII alone its own bytes.
TEST(PlatformText, LongPathsConvertWhereverTheirOtherUnitsStand) {
    const std::string ascii = "some/long/directory/path/file-name.txt";  // 38 units
    for (size_t at : {size_t(0), size_t(5), size_t(15), size_t(16), size_t(31), size_t(37)}) {
        std::u16string wide(ascii.begin(), ascii.end());
        wide[at] = 0x00E9;
        std::string expected = ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at + 1);
        std::string out;
        posix::bytesFromWide(wide.c_str(), &out);
        EXPECT_EQ(out, expected) << at;
    }
    std::u16string wide(ascii.begin(), ascii.end());
    EXPECT_EQ(posix::bytesFromWide(wide.c_str()), ascii);
    EXPECT_EQ(posix::bytesFromWide(wide.data(), 32), ascii.substr(0, 32));  // whole blocks only
}

// A fault armed for a path part meets the bytes the call converts and no byte after them, for a
// short part as for a long one.
TEST(PlatformText, FaultHookSeesExactlyTheBytesConverted) {
    WCHAR out[512];
    for (size_t padding : {size_t(2), size_t(400)}) {
        std::string text = std::string(padding, 'x') + "needle";
        int withoutLast = static_cast<int>(text.size() - 1);
        faults::reset();
        faults::failCall("MultiByteToWideChar", 0, ERROR_NO_UNICODE_TRANSLATION, "needle");
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.c_str(), withoutLast, out, 512), withoutLast)
            << padding;
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.c_str(), withoutLast + 1, out, 512), 0)
            << padding;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    faults::reset();
}
