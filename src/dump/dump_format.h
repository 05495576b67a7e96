// The dump file's fixed texts and the writers of its variable parts.
#pragma once

#include <stdint.h>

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

// True for CR and LF, which end a line wherever they stand.
inline bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
// True when `name` holds a CR or LF: a line of the dump or the console cannot carry it.
bool holdsLineBreak(const char* name);
// Writes `name` so that it stays on its line: each CR or LF becomes the path separator, which no
// listed name holds, so that the text names no other entry.
void writeNameOnOneLine(OutputSink& sink, const char* name);
