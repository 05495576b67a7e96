// Names compared without case as NTFS compares them: unit by unit, through the upcase table.
#include "common/name_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameCase, UpcaseTableFoldsTheCommonScriptsAndLeavesTheRest) {
    struct Case {
        char16_t unit;
        char16_t upper;
    };
    const Case cases[] = {
        {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'0', u'0'},     {u'_', u'_'},
        {u'`', u'`'},     {u'{', u'{'},     {0x00E9, 0x00C9},                    // é
        {0x00F7, 0x00F7}, {0x00FF, 0x0178}, {0x00DF, 0x00DF}, {0x0101, 0x0100},  // ß kept
        {0x0100, 0x0100}, {0x013A, 0x0139}, {0x0139, 0x0139}, {0x017E, 0x017D}, {0x03B1, 0x0391},
        {0x03C2, 0x03A3}, {0x03C3, 0x03A3}, {0x03AC, 0x0386}, {0x03CE, 0x038F}, {0x0436, 0x0416},
        {0x0451, 0x0401}, {0x0461, 0x0460}, {0x04C2, 0x04C1}, {0x0561, 0x0531}, {0x1E01, 0x1E00},
        {0xFF41, 0xFF21}, {0x4E2D, 0x4E2D}, {0xD83D, 0xD83D}, {0x0131, 0x0131}, {0x00B5, 0x00B5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(upcaseUnit(c.unit)), static_cast<int>(c.upper))
            << std::hex << static_cast<int>(c.unit);
    }
}

TEST(NameCase, NamesEqualWithoutCaseHashAlikeInUtf16AndInUtf8) {
    struct Case {
        std::u16string a;
        std::string aUtf8;
        std::u16string b;
        bool equal;
    };
    const Case cases[] = {
        {u"Readme.txt", "Readme.txt", u"README.TXT", true},
        {u"caf\u00e9", "caf\xc3\xa9", u"CAF\u00c9", true},
        {u"\u0436\u0443\u043a", "\xd0\xb6\xd1\x83\xd0\xba", u"\u0416\u0423\u041a", true},
        {u"a\U0001F600", "a\xf0\x9f\x98\x80", u"A\U0001F600", true},
        {u"Readme.txt", "Readme.txt", u"Readme.txt ", false},
        {u"stra\u00dfe",
         "stra\xc3\x9f"
         "e",
         u"STRASSE", false},
        {u"ab", "ab", u"ba", false},
    };
    for (const Case& c : cases) {
        int32_t aUnits = static_cast<int32_t>(c.a.size());
        int32_t bUnits = static_cast<int32_t>(c.b.size());
        EXPECT_EQ(sameUnitsWithoutCase(c.a.data(), aUnits, c.b.data(), bUnits), c.equal) << c.aUtf8;
        uint64_t a = foldedUnitsHash(c.a.data(), aUnits);
        EXPECT_EQ(a == foldedUnitsHash(c.b.data(), bUnits), c.equal) << c.aUtf8;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.aUtf8.data());
        EXPECT_EQ(foldedBytesHash(bytes, static_cast<int32_t>(c.aUtf8.size())), a) << c.aUtf8;
    }
}

// A name in another code page still folds its ASCII letters; its other bytes stand for
// themselves, so that two such names that differ there stay different.
TEST(NameCase, BytesThatAreNoUtf8FoldTheirAsciiLetters) {
    const std::string latin1 = "Caf\xe9.txt";  // é in Windows-1252
    const std::string upper = "CAF\xe9.TXT";
    const std::string other = "CAF\xc9.TXT";  // É: NTFS would fold it, these bytes do not
    auto hash = [](const std::string& name) {
        return foldedBytesHash(reinterpret_cast<const uint8_t*>(name.data()),
                               static_cast<int32_t>(name.size()));
    };
    EXPECT_EQ(hash(latin1), hash(upper));
    EXPECT_NE(hash(latin1), hash(other));
}

}  // namespace
