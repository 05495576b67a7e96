// The decoder of " xx" columns against a plain column-by-column reading of the same bytes, on
// lines of every length with a byte of another form at every position.
#include <stdint.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dump/hex_columns.h"

namespace {

// What the decoder must find: whole columns " xx" from `at`, at most `room`.
std::vector<uint8_t> columnsOf(const std::string& line, uint32_t at, uint32_t room,
                               uint32_t* end) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < room && at + 3 <= line.size() && line[at] == ' ' &&
           HEX_DIGITS.value[static_cast<uint8_t>(line[at + 1])] >= 0 &&
           HEX_DIGITS.value[static_cast<uint8_t>(line[at + 2])] >= 0) {
        bytes.push_back(static_cast<uint8_t>(HEX_DIGITS.value[static_cast<uint8_t>(line[at + 1])] << 4 |
                                             HEX_DIGITS.value[static_cast<uint8_t>(line[at + 2])]));
        at += 3;
    }
    *end = at;
    return bytes;
}

void expectDecodedAsColumns(const std::string& line, uint32_t at, uint32_t room) {
    uint32_t expectedEnd = 0;
    std::vector<uint8_t> expected = columnsOf(line, at, room, &expectedEnd);
    std::vector<uint8_t> out(room + 1, 0xA5);
    uint32_t end = at;
    uint32_t count = decodeHexColumns(reinterpret_cast<const uint8_t*>(line.data()),
                                      static_cast<uint32_t>(line.size()), &end, out.data(), room);
    ASSERT_EQ(count, expected.size()) << line;
    EXPECT_EQ(end, expectedEnd) << line;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + count), expected) << line;
    EXPECT_EQ(out[count], 0xA5) << "wrote past what it decoded: " << line;
}

std::string columns(const std::vector<uint8_t>& bytes, const char* digits) {
    std::string line = "%";
    for (uint8_t b : bytes) {
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line;
}

}  // namespace

TEST(HexColumns, DecodesEveryByteInBothCasesOverSeveralBlocks) {
    std::vector<uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
    for (const char* digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
        std::string line = columns(all, digits) + " # text";
        expectDecodedAsColumns(line, 1, 256);
        expectDecodedAsColumns(line, 1, 255);  // room ends the run
        expectDecodedAsColumns(line, 1, 17);
        expectDecodedAsColumns(line, 1, 15);
        expectDecodedAsColumns(line, 4, 256);  // a run begun a column later
    }
}

// Every byte value at every position of a two-block line, and every length of line: the run
// ends just before the first column that is not " xx", and nothing past it is written.
TEST(HexColumns, StopsAtTheFirstColumnOfAnotherForm) {
    std::mt19937 random(12);
    std::vector<uint8_t> bytes(32);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::string good = columns(bytes, "0123456789abcdef");
    for (size_t position = 1; position < good.size(); ++position) {
        for (int value = 0; value < 256; ++value) {
            std::string line = good;
            line[position] = static_cast<char>(value);
            expectDecodedAsColumns(line, 1, 64);
        }
    }
    for (size_t length = 0; length <= good.size(); ++length) {
        expectDecodedAsColumns(good.substr(0, length), 1, 64);
    }
    std::string filler = columns(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18),
                                 "0123456789abcdef") +
                         " -- -- # ..";
    expectDecodedAsColumns(filler, 1, 64);
}
