// What a backup learns of the dump it is about to replace: the names of the named alternate
// data streams it records, so that a new dump that lacks some of them never destroys the only
// copy of their values.
#pragma once

#include "dump/stream_name_table.h"
#include "platform/win32.h"

// The dump a backup keeps when the new one lacks streams the old one records.
constexpr const char PREVIOUS_DUMP_FILE_NAME[] = "qelvor.shd.prev";

// Learns into `table` every named alternate data stream that the open dump `dumpFile` records,
// read from just after its signature. False when the dump could not be read to its end (a
// failed read, a line longer than any the program writes): what it records is then not known.
bool learnRecordedStreams(HANDLE dumpFile, StreamNameTable& table);
