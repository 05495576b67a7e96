// Separator tests over double-byte names: Japanese CP932 names whose second bytes are 0x5C, the
// backslash. The code page is forced, so the results do not depend on the system's code page.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_pages.h"
#include "platform/lead_bytes.h"
#include "platform/name_encoding.h"
#include "platform/path_scan.h"

namespace {

// 予定表, ソフト and 表 in CP932: every one of them holds a 0x5C trail byte, 予定表 and 表
// as their last byte.
const std::string YOTEIHYO = "\x97\x5C\x92\xE8\x95\x5C";
const std::string SOFUTO = "\x83\x5C\x83\x74\x83\x67";
const std::string HYO = "\x95\x5C";
const std::string SEP(1, platform::APPENDED_SEPARATOR);

const platform::LeadByteSet& cp932() {
    static const platform::LeadByteSet set = platform::leadBytesOf(932);
    return set;
}
const platform::LeadByteSet NO_LEAD_BYTES;

int32_t lastSeparator(const std::string& path, const platform::LeadByteSet& leads) {
    return platform::lastSeparatorIndex(path.data(), static_cast<int32_t>(path.size()), leads);
}

// Where a byte-wise reading would put the last separator: at the trail byte where '\' is a
// separator (Windows), at the real one elsewhere.
int32_t bytewiseExpectation(int32_t trailIndex, int32_t separatorIndex) {
    return platform::isPathSeparator('\\') ? trailIndex : separatorIndex;
}

TEST(PathScan, LeadBytesOf932AreThoseOfTheJapaneseCodePage) {
    const platform::LeadByteSet& set = cp932();
    EXPECT_TRUE(set.contains(0x81));
    EXPECT_TRUE(set.contains(0x9F));
    EXPECT_TRUE(set.contains(0xE0));
    EXPECT_TRUE(set.contains(0xFC));
    EXPECT_FALSE(set.contains(0x5C));
    EXPECT_FALSE(set.contains(0xA0));
    EXPECT_FALSE(set.contains(0xB2));  // half-width katakana stand alone
    EXPECT_FALSE(set.contains('A'));
    EXPECT_TRUE(platform::leadBytesOf(platform::UTF8_CODE_PAGE).isEmpty());
    EXPECT_TRUE(platform::leadBytesOf(1252).isEmpty());
}

#ifdef _WIN32
// The documented tables, which the POSIX build reads the forced code pages with, say what the
// system itself says.
TEST(PathScan, DocumentedLeadBytesAreTheSystems) {
    for (UINT codePage : {932u, 936u, 949u, 950u, 1361u, 1252u}) {
        EXPECT_TRUE(platform::documentedLeadBytes(codePage) == platform::leadBytesOf(codePage))
            << "code page " << codePage;
    }
}
#endif

TEST(PathScan, CharacterBytesStepsOverTheTrailByte) {
    EXPECT_EQ(platform::characterBytes(SOFUTO.c_str(), cp932()), 2);
    EXPECT_EQ(platform::characterBytes(SOFUTO.c_str(), NO_LEAD_BYTES), 1);
    EXPECT_EQ(platform::characterBytes("\\x", cp932()), 1);
    // A lead byte at the end of the text is a character of its own.
    EXPECT_EQ(platform::characterBytes("\x95", cp932()), 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(HYO.data());
    EXPECT_EQ(platform::characterBytesWithin(bytes, 2, cp932()), 2);
    EXPECT_EQ(platform::characterBytesWithin(bytes, 1, cp932()), 1);
}

struct SeparatorCase {
    std::string path;
    int32_t separator;  // the last real separator, -1 for none
    int32_t trailByte;  // the last 0x5C trail byte after it, -1 for none
};

TEST(PathScan, LastSeparatorIsNeverATrailByte) {
    const SeparatorCase cases[] = {
        {"t4" + SEP + YOTEIHYO, 2, 8},
        {"t4" + SEP + YOTEIHYO + SEP + HYO + ".txt", 9, 11},
        {"t4" + SEP + SOFUTO + ".txt", 2, 4},
        {HYO, -1, 1},
        {YOTEIHYO + SEP + "a.txt", 6, 5},
        {SOFUTO + SEP + SOFUTO, 6, 8},
    };
    for (const SeparatorCase& c : cases) {
        EXPECT_EQ(lastSeparator(c.path, cp932()), c.separator) << c.path;
        int32_t bytewise = c.trailByte > c.separator ? bytewiseExpectation(c.trailByte, c.separator)
                                                     : c.separator;
        EXPECT_EQ(lastSeparator(c.path, NO_LEAD_BYTES), bytewise) << c.path;
    }
}

TEST(PathScan, EndsInSeparatorLooksAtWholeCharacters) {
    std::string directory = "t4" + SEP + YOTEIHYO;
    int32_t length = static_cast<int32_t>(directory.size());
    EXPECT_FALSE(platform::endsInSeparator(directory.data(), length, cp932()));
    EXPECT_FALSE(platform::endsInDirectorySeparator(directory.data(), length, cp932()));
    EXPECT_EQ(platform::endsInSeparator(directory.data(), length, NO_LEAD_BYTES),
              platform::isPathSeparator('\\'));

    std::string withSeparator = directory + SEP;
    length = static_cast<int32_t>(withSeparator.size());
    EXPECT_TRUE(platform::endsInSeparator(withSeparator.data(), length, cp932()));
    EXPECT_TRUE(platform::endsInDirectorySeparator(withSeparator.data(), length, cp932()));
    // A trail byte and then a real separator: the pair 0x95 0x5C is one character.
    std::string doubled = HYO + "\\";
    EXPECT_EQ(platform::endsInSeparator(doubled.data(), 3, cp932()),
              platform::isPathSeparator('\\'));
    EXPECT_FALSE(platform::endsInSeparator("", 0, cp932()));
}

TEST(PathScan, DriveColonIsAWholeCharacter) {
    // In Korean Johab a trail byte may be ':' (0x3A): 0x88 0x3A is one character.
    const platform::LeadByteSet johab = platform::leadBytesOf(1361);
    EXPECT_FALSE(platform::endsInDriveColon("x\x88:", 3, johab));
    EXPECT_EQ(platform::endsInDriveColon("x\x88:", 3, NO_LEAD_BYTES),
              platform::DRIVE_COLON_RULES);
    EXPECT_EQ(platform::endsInDriveColon("C:", 2, johab), platform::DRIVE_COLON_RULES);
    EXPECT_FALSE(platform::endsInDirectorySeparator("C:", 2, johab));
}

TEST(PathScan, ContainsSeparatorSkipsTrailBytes) {
    std::string name = YOTEIHYO + ".txt";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    EXPECT_FALSE(platform::containsSeparator(bytes, length, cp932()));
    EXPECT_EQ(platform::containsSeparator(bytes, length, NO_LEAD_BYTES),
              platform::isPathSeparator('\\'));

    std::string escaping = HYO + SEP + "x";
    bytes = reinterpret_cast<const uint8_t*>(escaping.data());
    EXPECT_TRUE(platform::containsSeparator(bytes, static_cast<int32_t>(escaping.size()), cp932()));
    // A lead byte takes the next byte whatever it is, as the system's own character stepping
    // does; a name in which that byte is no trail byte of the code page is not well formed and
    // is refused before (isWellFormedDumpName).
    std::string leadThenSeparator = "\x95" + SEP;
    bytes = reinterpret_cast<const uint8_t*>(leadThenSeparator.data());
    EXPECT_FALSE(platform::containsSeparator(bytes, 2, cp932()));
}

#ifdef _WIN32
TEST(PathScan, SystemRefusesALeadByteWithoutItsTrailByte) {
    const uint8_t leadThenSlash[] = {0x95, '/'};
    EXPECT_FALSE(platform::isWellFormedIn(leadThenSlash, 2, 932));
    const uint8_t* hyo = reinterpret_cast<const uint8_t*>(HYO.data());
    EXPECT_TRUE(platform::isWellFormedIn(hyo, 2, 932));
}
#endif

#ifndef _WIN32
// On Windows the active code page is the manifest's or the system's: the Wine tests show it.
TEST(PathScan, ActiveCodePageOfPosixIsUtf8) {
    EXPECT_EQ(platform::activeCodePage(), platform::UTF8_CODE_PAGE);
    EXPECT_TRUE(platform::pathLeadBytes().isEmpty());
    EXPECT_TRUE(platform::legacyLeadBytes().isEmpty());
}
#endif

}  // namespace
