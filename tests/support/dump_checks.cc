#include "support/dump_checks.h"

#include <stdio.h>

#include <vector>

#include "dump/dump_format.h"
#include "dump/dump_reader.h"
#include "dump/record_check.h"

namespace test {
namespace {

struct Line {
    std::string raw;   // the line's bytes without its line end
    std::string text;  // the same without CR and NUL, as the reader takes them
    std::string ending;
};

std::vector<Line> linesOf(const std::string& text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t stop = end == std::string::npos ? text.size() : end;
        Line line;
        bool crlf = end != std::string::npos && stop > at && text[stop - 1] == '\r';
        line.raw = text.substr(at, stop - at - (crlf ? 1 : 0));
        for (char c : line.raw) {
            if (c != '\r' && c != '\0') line.text += c;
        }
        line.ending = end == std::string::npos ? "" : crlf ? "\r\n" : "\n";
        lines.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool isCheckLine(const std::string& line) {
    uint64_t value = 0;
    return dump_reading::numberAfter(reinterpret_cast<const uint8_t*>(line.data()),
                                     static_cast<uint32_t>(line.size()), RECORD_CHECK_PREFIX, 16,
                                     "", &value);
}

bool isEndLine(const std::string& line) {
    return line.compare(0, strlen(DUMP_END_PREFIX), DUMP_END_PREFIX) == 0;
}

// The check lines themselves are no part of what they check.
struct CheckSink {
    RecordCheck& check;
    char prefix;
    uint8_t scratch[DUMP_LINE_SIZE];
    uint8_t* space(uint32_t* room) {
        *room = sizeof scratch;
        return scratch;
    }
    void took(const uint8_t* bytes, uint32_t count) {
        if (count != 0) check.addBlockBytes(prefix, bytes, count);
    }
    void skipMark() { check.markSkipped(prefix); }
};

// The check of the record whose lines are [first, last), as the reader recomputes it.
uint32_t checkOf(const std::vector<Line>& lines, size_t first, size_t last) {
    RecordCheck check;
    const std::string& fileLine = lines[first].text;
    size_t end = fileLine.size();
    while (end > 0 && static_cast<uint8_t>(fileLine[end - 1]) <= 0x20) --end;
    size_t nameLength = (end < 2 || fileLine[end - 1] != '>') ? (end > 1 ? end - 1 : 0) : end - 2;
    check.beginRecord(reinterpret_cast<const uint8_t*>(fileLine.data()) + 1,
                      static_cast<uint32_t>(nameLength));
    int32_t kind = KIND_FILE;
    int32_t nibble = -1;
    for (size_t i = first + 1; i < last; ++i) {
        const std::string& text = lines[i].text;
        if (text.empty()) continue;
        int32_t next = dump_reading::kindOfFirstByte(static_cast<uint8_t>(text[0]), kind);
        if (next != kind) {
            check.endBlock();
            nibble = -1;
            kind = next;
        }
        if (!isHexKind(kind)) continue;
        CheckSink sink{check, dump_reading::prefixOfKind(kind), {}};
        dump_reading::decodeHexLine(reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<uint32_t>(text.size()), &nibble, sink);
    }
    return check.value();
}

std::string checkLine(uint32_t value) {
    char line[32];
    snprintf(line, sizeof line, "%s%08x", RECORD_CHECK_PREFIX, value);
    return line;
}

}  // namespace

std::string withChecks(const std::string& dump) {
    std::vector<Line> all = linesOf(withoutChecks(dump));
    if (all.empty()) return dump;
    std::string ending = all[0].ending.empty() ? "\r\n" : all[0].ending;
    // A last line without its line end gets one, so that the lines added after it stay lines.
    if (all.back().ending.empty()) all.back().ending = ending;
    std::string out = all[0].raw + ending + CHECKED_DUMP_MARKER + ending;
    size_t records = 0;
    size_t i = 1;
    while (i < all.size()) {
        if (all[i].text.empty() || all[i].text[0] != '<') {
            out += all[i].raw + all[i].ending;
            ++i;
            continue;
        }
        // The record runs to its closing "#" or to the next file line.
        size_t last = i + 1;
        while (last < all.size() && all[last].text != RECORD_CLOSING_LINE &&
               (all[last].text.empty() || all[last].text[0] != '<')) {
            ++last;
        }
        ++records;
        for (size_t k = i; k < last; ++k) out += all[k].raw + all[k].ending;
        out += checkLine(checkOf(all, i, last)) + ending;
        i = last;
        if (i < all.size() && all[i].text == RECORD_CLOSING_LINE) {
            out += all[i].raw + all[i].ending;
            ++i;
        }
    }
    return out + DUMP_END_PREFIX + std::to_string(records) + DUMP_END_SUFFIX + ending;
}

std::string withoutChecks(const std::string& text) {
    std::string out;
    for (const Line& line : linesOf(text)) {
        if (line.text == CHECKED_DUMP_MARKER || isCheckLine(line.text) || isEndLine(line.text)) {
            continue;
        }
        out += line.raw + line.ending;
    }
    return out;
}

std::string checkLineOf(const std::string& record) {
    std::vector<Line> lines = linesOf(withoutChecks(record));
    return lines.empty() ? "" : checkLine(checkOf(lines, 0, lines.size()));
}

}  // namespace test
