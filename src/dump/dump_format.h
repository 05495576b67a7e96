// The dump file's fixed texts and the writers of its variable parts.
#pragma once

#include <stdint.h>

#include "common/stream_filter.h"
#include "output/output_sink.h"

// The dump file of a directory, directly in that directory.
constexpr const char DUMP_FILE_NAME[] = "qelvor.shd";
// Every dump file begins with these 31 bytes.
constexpr const char DUMP_SIGNATURE[] = "[StreamDumpFileCreatedByQELVOR]";
constexpr uint32_t DUMP_SIGNATURE_LENGTH = sizeof(DUMP_SIGNATURE) - 1;

// Writes `count` bytes as hex lines of 16 with the line prefix '@', '$' or '%', and with a text
// column when `withText`. Nothing for a count of 0 or less.
void writeHexLines(OutputSink& sink, const uint8_t* bytes, int32_t count, char prefix,
                   bool withText);
// Writes the names of the set attribute bits, each with a leading space, in the format's order.
void writeAttributeNames(OutputSink& sink, uint32_t attributes);
// Writes the name of a backup stream id ("unknown" for ids it does not know).
void writeStreamTypeName(OutputSink& sink, uint32_t streamId);
// Writes the remark for the modified-when-read and contains-security bits, or nothing.
void writeStreamAttributes(OutputSink& sink, uint32_t streamAttributes);

// The lines that let a dump check itself, each a comment line to a reader that does not know
// them: the marker right after the signature, a record's check line just before its closing
// "#" (RECORD_CHECK_PREFIX and 8 hex digits), and after the last record the end line
// (DUMP_END_PREFIX, the number of records in decimal, DUMP_END_SUFFIX).
constexpr const char CHECKED_DUMP_MARKER[] = "# Records checked with CRC32C";
constexpr const char RECORD_CHECK_PREFIX[] = "# Check: ";
constexpr const char DUMP_END_PREFIX[] = "# End: ";
constexpr const char DUMP_END_SUFFIX[] = " records";
// The line that closes every record.
constexpr const char RECORD_CLOSING_LINE[] = "#";

// A backup whose streams the patterns chose records the patterns after the marker, one comment
// line each, in their order, so that a verify of its dump leaves out what the backup left out.
constexpr const char INCLUDE_PATTERN_PREFIX[] = "# Streams included: ";
constexpr const char EXCLUDE_PATTERN_PREFIX[] = "# Streams excluded: ";
// Writes the pattern lines of `filter` (none for a filter without patterns).
void writePatternLines(OutputSink& sink, const StreamFilter& filter);
// Adds the pattern that `line` (without its line end) records to `filter`; false when the line
// is no pattern line.
bool readPatternLine(const uint8_t* line, uint32_t length, StreamFilter& filter);
// True for CR and LF, which end a line wherever they stand.
inline bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
// True when `name` holds a CR or LF: a line of the dump or the console cannot carry it.
bool holdsLineBreak(const char* name);
// Writes `name` so that it stays on its line: each CR or LF becomes the path separator, which no
// listed name holds, so that the text names no other entry.
void writeNameOnOneLine(OutputSink& sink, const char* name);
