#include "dump/dump_format.h"

#include <string.h>

#include "platform/path_rules.h"

namespace {

constexpr int32_t BYTES_PER_LINE = 16;

struct AttributeName {
    uint32_t bit;
    const char* text;
};

// The order in which a record names the attributes; it is not the order of the bits.
constexpr AttributeName ATTRIBUTE_NAMES[] = {
    {0x10, " Directory"},   {0x4000, " Encrypted"},          {0x800, " Compressed"},
    {0x20, " Archive"},     {0x2, " Hidden"},                {0x4, " System"},
    {0x1, " ReadOnly"},     {0x80, " Normal"},               {0x100, " Temporary"},
    {0x1000, " OffLine"},   {0x2000, " NotContentIndexed"},  {0x400, " ReparsePoint"},
    {0x200, " SparseFile"},
};

// Indexed by the backup stream id; ids past the end are unknown.
constexpr const char* STREAM_TYPE_NAMES[] = {
    "unknown",           "standard data",  "extended attribute",
    "security descriptor", "alternate data", "hard-link information",
    "property data",     "objects identifiers", "reparse points",
    "sparse file",
};
constexpr uint32_t STREAM_TYPE_COUNT = sizeof(STREAM_TYPE_NAMES) / sizeof(STREAM_TYPE_NAMES[0]);

constexpr uint32_t MODIFIED_WHEN_READ = 0x1;
constexpr uint32_t CONTAINS_SECURITY = 0x2;

// Each byte's hex column, " xx", in the first three bytes of four: one store per byte.
struct HexColumns {
    char text[256][4];
    constexpr HexColumns() : text() {
        const char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            text[b][0] = ' ';
            text[b][1] = digits[b >> 4];
            text[b][2] = digits[b & 0xF];
            text[b][3] = ' ';
        }
    }
};
constexpr HexColumns HEX_COLUMNS;

// Printable ASCII stands for itself; everything else, line ends included, becomes '.'.
char textColumnChar(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.'; }

// The longest line without its line feed: the prefix, 16 hex columns, " # ", 16 text bytes.
constexpr int32_t HEX_LINE_BYTES = 1 + 3 * BYTES_PER_LINE + 3 + BYTES_PER_LINE;
// The last hex column is stored with four bytes, one past the column.
constexpr uint32_t HEX_LINE_ROOM = HEX_LINE_BYTES + 1;
static_assert(HEX_LINE_ROOM <= SINK_LINE_CAPACITY, "a hex line fits the sink's line space");

// A whole line is formatted in the sink's own buffer: a dump is mostly hex lines.
void writeHexLine(OutputSink& sink, const uint8_t* bytes, int32_t count, char prefix,
                  bool withText) {
    char* line = sink.lineSpace(HEX_LINE_ROOM);
    int32_t at = 0;
    line[at++] = prefix;
    for (int32_t j = 0; j < count; ++j, at += 3) memcpy(line + at, HEX_COLUMNS.text[bytes[j]], 4);
    // Fillers keep the hex part 16 columns wide, so a text column always starts at one place.
    for (int32_t j = count; j < BYTES_PER_LINE; ++j, at += 3) memcpy(line + at, " --", 3);
    if (withText) {
        memcpy(line + at, " # ", 3);
        at += 3;
        for (int32_t k = 0; k < count; ++k) line[at++] = textColumnChar(bytes[k]);
    }
    sink.endLine(static_cast<uint32_t>(at));
}

}  // namespace

void writeHexLines(OutputSink& sink, const uint8_t* bytes, int32_t count, char prefix,
                   bool withText) {
    for (int32_t start = 0; start < count; start += BYTES_PER_LINE) {
        int32_t left = count - start;
        writeHexLine(sink, bytes + start, left < BYTES_PER_LINE ? left : BYTES_PER_LINE, prefix,
                     withText);
    }
}

void writeAttributeNames(OutputSink& sink, uint32_t attributes) {
    for (const AttributeName& name : ATTRIBUTE_NAMES) {
        if (attributes & name.bit) sink.putString(name.text);
    }
}

void writeStreamTypeName(OutputSink& sink, uint32_t streamId) {
    sink.putString(STREAM_TYPE_NAMES[streamId < STREAM_TYPE_COUNT ? streamId : 0]);
}

void writeStreamAttributes(OutputSink& sink, uint32_t streamAttributes) {
    bool modified = (streamAttributes & MODIFIED_WHEN_READ) != 0;
    bool security = (streamAttributes & CONTAINS_SECURITY) != 0;
    if (modified) sink.putString(" (modified when read");
    if (security) {
        sink.putString(modified ? ", " : " (");
        sink.putString("contains security data");
    }
    if (modified || security) sink.putChar(')');
}

void writePatternLines(OutputSink& sink, const StreamFilter& filter) {
    for (int32_t i = 0; i < filter.patternCount(); ++i) {
        bool include = filter.kindOf(i) == PatternKind::IncludeStream;
        sink.putString(include ? INCLUDE_PATTERN_PREFIX : EXCLUDE_PATTERN_PREFIX);
        sink.putText(filter.textOf(i), static_cast<uint32_t>(filter.lengthOf(i)));
        sink.putChar('\n');
    }
}

namespace {

// The text after `prefix` when `line` begins with it, else nullptr.
const char* textAfter(const uint8_t* line, uint32_t length, const char* prefix,
                      uint32_t* textLength) {
    uint32_t prefixLength = static_cast<uint32_t>(strlen(prefix));
    if (length <= prefixLength || memcmp(line, prefix, prefixLength) != 0) return nullptr;
    *textLength = length - prefixLength;
    return reinterpret_cast<const char*>(line + prefixLength);
}

}  // namespace

bool readPatternLine(const uint8_t* line, uint32_t length, StreamFilter& filter) {
    uint32_t textLength = 0;
    PatternKind kind = PatternKind::IncludeStream;
    const char* text = textAfter(line, length, INCLUDE_PATTERN_PREFIX, &textLength);
    if (text == nullptr) {
        kind = PatternKind::ExcludeStream;
        text = textAfter(line, length, EXCLUDE_PATTERN_PREFIX, &textLength);
    }
    if (text == nullptr) return false;
    return filter.add(kind, text, static_cast<int32_t>(textLength));
}
bool holdsLineBreak(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (isLineBreak(*c)) return true;
    }
    return false;
}

void writeNameOnOneLine(OutputSink& sink, const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        sink.putChar(isLineBreak(*c) ? platform::APPENDED_SEPARATOR : static_cast<uint8_t>(*c));
    }
}
