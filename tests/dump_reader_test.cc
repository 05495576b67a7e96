// The dump reader at the level of its events, in memory: each case is a dump's text after the
// signature and the events it must give, and every case is also read in pieces that cut its
// lines anywhere, as reads of a large dump do at the read size.
#include "dump/dump_reader.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "support/dump_checks.h"
#include "support/dump_text.h"

namespace {

std::string hexOf(const uint8_t* bytes, uint32_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

// Writes each event as a word; the value of every stream is collected (a small buffer, so
// that the case of a full buffer shows too) and shown when its stream ends.
class EventLog {
public:
    std::string events;
    uint32_t valueRoom = 64;

private:
    friend class DumpReader<EventLog, struct TextSource>;

    void endRecord() { events += "end "; }
    void takeFileLine(const uint8_t* name, int32_t length) {
        events += name == nullptr ? std::string("file() ")
                                  : "file(" + std::string(reinterpret_cast<const char*>(name),
                                                          static_cast<size_t>(length)) + ") ";
    }
    void beginStream() {
        if (!events.empty() && events.compare(events.size() - 6, 6, "begin ") == 0) return;
        events += "begin ";
        valueLength = 0;
    }
    void takeHeader(const StreamHeader& header) {
        events += "header(" + std::to_string(header.dwStreamId) + "," +
                  std::to_string(header.size()) + ") ";
    }
    void takeNameBytes(const uint8_t* bytes, uint32_t count) { name += hexOf(bytes, count); }
    void endName() {
        events += "name(" + name + ") ";
        name.clear();
    }
    void markDataSkipped() { events += "skipped "; }
    bool wantsData() const { return true; }
    uint8_t* valueSpace(uint32_t* room) {
        *room = valueRoom - valueLength;
        return value + valueLength;
    }
    bool takeValueBytes(uint32_t count) {
        valueLength += count;
        if (valueLength == valueRoom) {
            events += "piece(" + hexOf(value, valueLength) + ") ";
            valueLength = 0;
        }
        return true;
    }
    void endStream() { events += "stream(" + hexOf(value, valueLength) + ") "; }
    void rejectRecord(const uint8_t* name, int32_t length) {
        events += "rejected(" + std::string(reinterpret_cast<const char*>(name),
                                            static_cast<size_t>(length)) + ") ";
    }
    void reportStreamsOutsideRecords() { events += "outside "; }
    void noteUncheckedDump() { events += "unchecked "; }
    void takeLeadingComment(const uint8_t* line, uint32_t length) {
        leadingComments.emplace_back(reinterpret_cast<const char*>(line), length);
    }
    int32_t readingStopped() const { return 0; }

public:
    std::vector<std::string> leadingComments;

private:

    std::string name;
    uint8_t value[64];
    uint32_t valueLength = 0;
};

// Hands out a text in pieces of at most `piece` bytes, then fails or ends.
struct TextSource {
    std::string text;
    size_t piece;
    bool failAtEnd = false;
    size_t at = 0;
    bool read(uint8_t* buffer, uint32_t size, uint32_t* got) {
        if (at == text.size() && failAtEnd) return false;
        size_t count = std::min({static_cast<size_t>(size), piece, text.size() - at});
        memcpy(buffer, text.data() + at, count);
        at += count;
        *got = static_cast<uint32_t>(count);
        return true;
    }
    bool seek(uint64_t offset) {
        at = static_cast<size_t>(offset);
        return at <= text.size();
    }
};

std::string eventsOf(const std::string& text, size_t piece, int32_t* result,
                     bool failAtEnd = false) {
    EventLog log;
    std::unique_ptr<DumpReader<EventLog, TextSource>> reader(
        new DumpReader<EventLog, TextSource>(log));
    TextSource source{text, piece, failAtEnd};
    *result = reader->read(source);
    return log.events;
}

struct Case {
    const char* what;
    std::string text;
    std::string events;
    int32_t result = 0;
};

const std::string ALTERNATE_HEADER =
    "@ 04 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00\r\n@ 04 00 00 00\r\n";

const Case CASES[] = {
    {"a record with a named stream",
     "<a>\r\n# LastWriteTime: 0\r\n" + ALTERNATE_HEADER + "$ 3a 00 78 00 # :.x.\r\n% 41 42 # AB\r\n#\r\n",
     "begin end file(a) begin header(4,2) name(3a007800) stream(4142) begin end unchecked "},
    {"the main data's skip mark",
     "<a>\r\n@ 01 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00\r\n@ 00 00 00 00\r\n"
     "% ... dump skipped ...\r\n#\r\n",
     "begin end file(a) begin header(1,5) skipped stream() begin end unchecked "},
    {"a file line that is not well formed names nothing",
     "<a\r\n<b>  \r\n", "begin end file() begin end file(b) begin end unchecked "},
    {"LF line ends, and CR and NUL bytes inside a line are passed over",
     std::string("<a>\n% 4\r1 4\0002\n", 15), "begin end file(a) begin stream(4142) begin end unchecked "},
    {"digits pair up across spaces and lines; a header of other length is none",
     "<a>\n@ 04 00\n% 4 1 4\n% 2\n", "begin end file(a) begin stream(4142) begin end unchecked "},
    {"a last line without a line end is dropped", "<a>\n% 41", "begin end file(a) begin end unchecked "},
    {"a value fills the buffer and goes on in pieces",
     "<a>\n% " + [] {
         std::string columns;
         for (int i = 0; i < 65; ++i) columns += " 7a";
         return columns;
     }() + "\n",
     "begin end file(a) begin piece(" + [] {
         std::string hex;
         for (int i = 0; i < 64; ++i) hex += "7a";
         return hex;
     }() + ") stream(7a) begin end unchecked "},
    {"a line longer than any the program writes is damage",
     "<a>\n# " + std::string(DUMP_LINE_SIZE, 'x') + "\n<b>\n", "begin end ",
     RESTORE_LINE_TOO_LONG},
};

// A record "<a>" with one named stream ":x" holding "AB", and its check line as a writer
// computes it; `change` alters the bytes before the check is taken.
std::string checkedRecord(const std::string& name, const std::string& dataHex = "41 42") {
    const uint8_t header[20] = {4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    const uint8_t streamName[4] = {0x3a, 0, 0x78, 0};
    const uint8_t data[2] = {0x41, 0x42};
    RecordCheck check;
    check.beginRecord(reinterpret_cast<const uint8_t*>(name.data()),
                      static_cast<uint32_t>(name.size()));
    check.addBlockBytes('@', header, 20);
    check.addBlockBytes('$', streamName, 4);
    check.addBlockBytes('%', data, 2);
    char line[32];
    snprintf(line, sizeof line, "# Check: %08x\r\n", check.value());
    return "<" + name + ">\r\n# Stream 1. alternate data\r\n"
           "@ 04 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00\r\n@ 04 00 00 00\r\n"
           "$ 3a 00 78 00 # :.x.\r\n% " + dataHex + " # AB\r\n" + line + "#\r\n";
}

const std::string MARKER = "# Records checked with CRC32C\r\n";
const std::string TAKEN_A =
    "end file(a) begin header(4,2) name(3a007800) stream(4142) begin ";

const Case CHECKED_CASES[] = {
    {"a checked dump", MARKER + checkedRecord("a") + "# End: 1 records\r\n",
     "begin " + TAKEN_A + "end "},
    {"a digit changed: the record is rejected whole, the next one taken",
     MARKER + checkedRecord("b", "41 43") + checkedRecord("a") + "# End: 2 records\r\n",
     "begin end rejected(b) begin " + TAKEN_A + "end "},
    {"a record without its check line in a checked dump",
     MARKER + "<b>\r\n% 41\r\n#\r\n" + checkedRecord("a") + "# End: 2 records\r\n",
     "begin end rejected(b) begin " + TAKEN_A + "end "},
    {"the file line deleted: its streams belong to no record",
     MARKER + checkedRecord("a") + checkedRecord("b").substr(5) + "# End: 2 records\r\n",
     "begin " + TAKEN_A + "outside begin end ", RESTORE_DUMP_INCOMPLETE},
    {"cut short after a whole record", MARKER + checkedRecord("a"), "begin " + TAKEN_A + "end ",
     RESTORE_DUMP_INCOMPLETE},
    {"cut inside a record: its check is missing", MARKER + checkedRecord("a").substr(0, 60),
     "begin end rejected(a) begin end ", RESTORE_DUMP_INCOMPLETE},
    {"line ends changed to LF only still check",
     [] {
         std::string text = MARKER + checkedRecord("a") + "# End: 1 records\r\n";
         std::string lf;
         for (char c : text) if (c != '\r') lf += c;
         return lf;
     }(),
     "begin " + TAKEN_A + "end "},
};

TEST(DumpReader, ChecksEachRecordBeforeAnyOfItsEventsAndCountsTheRecords) {
    for (const Case& c : CHECKED_CASES) {
        for (size_t piece : {size_t(DUMP_READ_SIZE), size_t(1), size_t(5)}) {
            int32_t result = -1;
            EXPECT_EQ(eventsOf(c.text, piece, &result), c.events) << c.what << ", pieces of " << piece;
            EXPECT_EQ(result, c.result) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(DumpReader, GivesTheEventsOfEachCaseHoweverItsReadsCutTheLines) {
    for (const Case& c : CASES) {
        for (size_t piece : {size_t(DUMP_READ_SIZE), size_t(1), size_t(2), size_t(7)}) {
            int32_t result = -1;
            EXPECT_EQ(eventsOf(c.text, piece, &result), c.events) << c.what << ", pieces of " << piece;
            EXPECT_EQ(result, c.result) << c.what << ", pieces of " << piece;
        }
    }
}

// The read size cuts a line of a large dump: the part before the cut waits in the line store.
TEST(DumpReader, TakesALineSplitAcrossTheReadSizeWhole) {
    std::string text;
    std::string expected = "begin ";
    int file = 0;
    while (text.size() < DUMP_READ_SIZE + 100) {
        std::string name = "file-number-" + std::to_string(file++);
        text += "<" + name + ">\r\n% 41 42 43\r\n";
        expected += "end file(" + name + ") begin stream(414243) begin ";
    }
    expected += "end unchecked ";
    int32_t result = -1;
    EXPECT_EQ(eventsOf(text, DUMP_READ_SIZE, &result), expected);
    EXPECT_EQ(result, 0);
}

// Damage inside a record is found while it is checked: nothing of that record is handed on.
TEST(DumpReader, AFailedReadIsDamageAndEndsTheRecord) {
    int32_t result = 0;
    EXPECT_EQ(eventsOf("<z>\n#\n<a>\n% 41\n", DUMP_READ_SIZE, &result, true),
              "begin end file(z) begin end ");
    EXPECT_EQ(result, RESTORE_READ_FAILED);
}

}  // namespace

namespace {

// A record that checks is handed on exactly as the same record of a dump without checks: from
// what its check decoded when that fits the replay store, and read again from its file line
// when it does not (a value of 70,000 bytes).
TEST(DumpReader, ARecordThatChecksGivesTheEventsOfTheSameRecordWithoutChecks) {
    for (size_t size : {size_t(40), size_t(70000)}) {
        std::string data(size, 'v');
        std::string header = test::hexLines('@', test::headerBytes(4, size, 6));
        std::string record = "<big>\n# Stream 1. alternate data\n" + header +
                             test::hexLines('$', test::utf16(":x:"), true) +
                             test::hexLines('%', data, true) + "#\n";
        std::string unchecked = test::crlf(record);
        std::string checked = test::withChecks(std::string(DUMP_SIGNATURE) + "\r\n" + unchecked);
        checked = checked.substr(DUMP_SIGNATURE_LENGTH);
        for (size_t piece : {size_t(DUMP_READ_SIZE), size_t(4093)}) {
            int32_t plainResult = -1;
            int32_t checkedResult = -1;
            std::string plain = eventsOf(unchecked, piece, &plainResult);
            ASSERT_EQ(plain.substr(plain.size() - 10), "unchecked ");
            EXPECT_EQ(eventsOf(checked, piece, &checkedResult), plain.substr(0, plain.size() - 10))
                << size << " bytes, pieces of " << piece;
            EXPECT_EQ(checkedResult, 0);
        }
    }
}

}  // namespace
