// The dump format's line writers and the path functions behind the file line and the scratch
// copy's directory.
#include "dump/dump_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/path_parts.h"

namespace {

// What the writer left in a sink without targets (never more than one flush's worth here).
std::string pending(const OutputSink& sink) {
    // Built from pointer and length, so a NUL byte in the output would be kept and compared too.
    return std::string(sink.pendingBytes(), sink.pendingLength());
}

// The sink has no target, so the text stays pending and can be read back. CrLf is fixed here,
// which is why every expected line ends in \r\n on either platform.
std::string hexLines(const std::vector<uint8_t>& bytes, int32_t count, char prefix,
                     bool withText) {
    OutputSink sink(LineEnds::CrLf);
    writeHexLines(sink, bytes.data(), count, prefix, withText);
    return pending(sink);
}

// Starts at 0x41, 'A', so 17 bytes run to 0x51, 'Q', and all of them show as letters in the text
// column.
std::vector<uint8_t> sequence(int n) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0x41 + i));
    return bytes;
}

TEST(HexLines, LineCountAndFillersFollowTheByteCount) {
    std::vector<uint8_t> bytes = sequence(17);
    // A zero or negative count writes nothing at all, not even a line of fillers.
    EXPECT_EQ(hexLines(bytes, 0, '%', true), "");
    EXPECT_EQ(hexLines(bytes, -5, '%', true), "");
    EXPECT_EQ(hexLines(bytes, 16, '%', true),
              "% 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 # ABCDEFGHIJKLMNOP\r\n");
    // 17 bytes make one full line of 16 and a second with one byte and 15 fillers. Without the
    // text column the line ends right after the last filler.
    EXPECT_EQ(hexLines(bytes, 17, '$', false),
              "$ 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\r\n"
              "$ 51 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\r\n");
    // Fillers add nothing to the text column: the second line ends after its single Q.
    EXPECT_EQ(hexLines(bytes, 17, '%', true),
              "% 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 # ABCDEFGHIJKLMNOP\r\n"
              "% 51 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- # Q\r\n");
}

TEST(HexLines, TextColumnShowsOnlyPrintableAscii) {
    // 0x20 and 0x7E are the ends of the printable range, 0x1F and 0x7F the values just outside it.
    // The seven unprintable bytes each become a dot, CR and LF included, so data can't break a
    // line in two. The second space after # is the byte 0x20 itself.
    std::vector<uint8_t> bytes = {0x20, 0x7E, 0x00, 0x1F, 0x7F, 0x80, 0xFF, 0x0D, 0x0A, 0x41};
    EXPECT_EQ(hexLines(bytes, 10, '%', true),
              "% 20 7e 00 1f 7f 80 ff 0d 0a 41 -- -- -- -- -- -- #  ~.......A\r\n");
}

TEST(HexLines, HeaderAndNameOfTheRecordExample) {
    // The last four bytes, 0x14 in the lowest, give 20: the byte length of the name below, ten
    // characters of two bytes each.
    std::vector<uint8_t> header = {4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x14, 0, 0, 0};
    EXPECT_EQ(hexLines(header, 20, '@', false),
              "@ 04 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00\r\n"
              "@ 14 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --\r\n");
    std::vector<uint8_t> name;
    // Each ASCII character becomes a UTF-16 unit, low byte first, so every second byte is zero and
    // shows as a dot.
    for (char c : std::string(":tag:$DATA")) {
        name.push_back(static_cast<uint8_t>(c));
        name.push_back(0);
    }
    EXPECT_EQ(hexLines(name, 20, '$', true),
              "$ 3a 00 74 00 61 00 67 00 3a 00 24 00 44 00 41 00 # :.t.a.g.:.$.D.A.\r\n"
              "$ 54 00 41 00 -- -- -- -- -- -- -- -- -- -- -- -- # T.A.\r\n");
}

TEST(AttributeNames, WrittenInTheFormatsOrderNotTheBitOrder) {
    // Each name brings its own leading space, so no names means an empty string. 0x8 has no name
    // and is passed over. In the fourth case ReparsePoint (0x400) comes before SparseFile (0x200),
    // which neither rising nor falling bit order would give together with Directory (0x10) in
    // front.
    struct Case {
        uint32_t attributes;
        const char* names;
    } cases[] = {
        {0x4000 | 0x800 | 0x20 | 0x1, " Encrypted Compressed Archive ReadOnly"},
        {0x8, ""},
        {0x0, ""},
        {0x400 | 0x200 | 0x10, " Directory ReparsePoint SparseFile"},
        {0xFFFFFFFF,
         " Directory Encrypted Compressed Archive Hidden System ReadOnly Normal Temporary OffLine"
         " NotContentIndexed ReparsePoint SparseFile"},
    };
    for (const Case& c : cases) {
        OutputSink sink(LineEnds::CrLf);
        writeAttributeNames(sink, c.attributes);
        EXPECT_EQ(pending(sink), c.names) << std::hex << c.attributes;
    }
}

TEST(StreamLine, TypeNamesAndRemarks) {
    // Indexed by stream id: 1 to 9 have names, and 0 and 10 on either side of them must give
    // "unknown".
    const char* names[] = {"unknown",        "standard data",         "extended attribute",
                           "security descriptor", "alternate data", "hard-link information",
                           "property data",  "objects identifiers",   "reparse points",
                           "sparse file",    "unknown"};
    for (uint32_t id = 0; id <= 10; ++id) {
        OutputSink sink(LineEnds::CrLf);
        writeStreamTypeName(sink, id);
        EXPECT_EQ(pending(sink), names[id]) << id;
    }
    // The largest id must also fall back to "unknown" rather than reach past the known names.
    OutputSink huge(LineEnds::CrLf);
    writeStreamTypeName(huge, 0xFFFFFFFFu);
    EXPECT_EQ(pending(huge), "unknown");

    // Two remarks share one pair of brackets, joined by a comma. Bits without a remark are
    // ignored: 0xA is 0x8 and 0x2, and only 0x2 shows.
    struct Case {
        uint32_t attributes;
        const char* remark;
    } cases[] = {
        {0x0, ""},
        {0x1, " (modified when read)"},
        {0x2, " (contains security data)"},
        {0x3, " (modified when read, contains security data)"},
        {0x8, ""},
        {0xA, " (contains security data)"},
    };
    for (const Case& c : cases) {
        OutputSink sink(LineEnds::CrLf);
        writeStreamAttributes(sink, c.attributes);
        EXPECT_EQ(pending(sink), c.remark) << c.attributes;
    }
}


// `baseOffset` is the index where the last name begins: in "dir/sub/name" the separator is at 7,
// so the name starts at 8.
struct PathCase {
    const char* path;
    int32_t baseOffset;
    const char* directoryPart;
};

// A path without a directory part gives ".", and a lone separator before the name is dropped
// unless it is the root. A trailing separator starts no new name, so "dir/" has offset 0.
const PathCase PATH_CASES[] = {
    {"", 0, "."},
    {"name", 0, "."},
    {"dir/sub/name", 8, "dir/sub"},
    {"/name", 1, "/"},
    {"dir/", 0, "dir"},
    {"a//name", 3, "a//"},
#ifdef _WIN32
    {"D:name", 2, "D:"},
    {"D:/name", 3, "D:/"},
    {"D:\\name", 3, "D:\\"},
    {"\\name", 1, "\\"},
    {"dir\\sub\\name", 8, "dir\\sub"},
    {"dir/sub\\name", 8, "dir/sub"},
    {"C:", 0, "C:"},
    {"\\\\server\\share\\name", 15, "\\\\server\\share"},
#else
    // Only '/' separates: '\' and ':' belong to names, and no drive rules apply.
    {"10:30.txt", 0, "."},
    {"a\\b", 0, "."},
    {"dir/10:30.txt", 4, "dir"},
    {"dir/a\\b", 4, "dir"},
    {"D:name", 0, "."},
    {"D:/name", 3, "D:"},
    {"dir\\sub\\name", 0, "."},
#endif
};

TEST(PathParts, BaseNameAndDirectoryPartFollowThePlatformsSeparators) {
    std::string directoryPart;
    for (const PathCase& c : PATH_CASES) {
        EXPECT_EQ(baseNameOffset(c.path), c.baseOffset) << c.path;
        directoryPartOf(c.path, &directoryPart);
        EXPECT_EQ(directoryPart, c.directoryPart) << c.path;
    }
}

// Paths are kept by length: one far past the system's longest splits as a short one does, and
// a shorter path after it leaves nothing of the longer one behind.
TEST(PathParts, DirectoryPartOfAPathOfAnyLength) {
    std::string directoryPart;
    std::string deep = std::string(40000, 'd') + "/" + std::string(200, 'e');
    directoryPartOf((deep + "/name").c_str(), &directoryPart);
    EXPECT_EQ(directoryPart, deep);
    directoryPartOf("a/b", &directoryPart);
    EXPECT_EQ(directoryPart, "a");
}

}  // namespace
