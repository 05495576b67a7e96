// What a backup needs to know of the dump it is about to replace: whether that dump records a
// named stream that the new dump lacks, so that replacing it never destroys the only copy of a
// value.
#pragma once

#include <stdint.h>

#include "common/stream_filter.h"
#include "dump/stream_name_table.h"
#include "platform/file_system.h"

// The dump a backup keeps when the new one lacks streams the old one records.
constexpr const char PREVIOUS_DUMP_FILE_NAME[] = "qelvor.shd.prev";

// Asked for the file of a stream that the old dump records and the new one lacks: whether that
// file's streams were meant to be in the new dump (one that the backup's switches leave out was
// not), `context` being the caller's.
using IsLostFile = bool (*)(void* context, const uint8_t* file, uint32_t length);

class ReplacedDump {
public:
    // Where the new dump's records gather the names of the streams they hold whole; emptied
    // before each backup.
    StreamNameTable& newStreams() { return gathered_; }

    // Whether the dump at `dumpPath`, about to be replaced, records a stream that the new dump
    // lacks and `isLost` says was meant for it. False when there is no dump there, or a link
    // (replacing a link destroys nothing; what it leads to stays). True as well whenever that
    // cannot be told: the old dump cannot be read to its end or holds damaged records, or the
    // new dump's names did not all fit the table.
    // A stream that `filter` leaves out was left out on purpose: it does not count.
    bool holdsMore(platform::FileSystem& files, const char* dumpPath, const StreamFilter& filter,
                   IsLostFile isLost, void* context);

private:
    StreamNameTable gathered_;
};
