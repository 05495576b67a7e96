// What a backup learns of the dump it is about to replace: the names of the named alternate
// data streams it records, so that a new dump that lacks some of them never destroys the only
// copy of their values.
#pragma once

#include "dump/stream_name_table.h"
#include "platform/win32.h"

// The dump a backup keeps when the new one lacks streams the old one records.
constexpr const char PREVIOUS_DUMP_FILE_NAME[] = "qelvor.shd.prev";

// The dump a backup may replace, as far as the backup needs to know it.
class ReplacedDump {
public:
    // Learns the named streams of the dump at `dumpPath`: none when there is no dump, or when
    // the name is a link (replacing a link destroys nothing; what it leads to stays).
    void learn(const char* dumpPath);
    // Where the new dump's records mark the streams they hold again.
    StreamNameTable& streams() { return table; }
    // Whether the old dump records a stream that the new one lacks: `isLost(file, length)` is
    // asked for the file of each stream left unmarked whether it was meant to be in the new
    // dump. True also when the old dump's names are not all known.
    template <typename IsLost>
    bool holdsMore(IsLost isLost) const {
        return unread || table.full() || table.anyUnmarked(isLost);
    }

private:
    StreamNameTable table;
    bool unread = false;  // the old dump could not be read to its end
};
