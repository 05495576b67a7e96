// What differs between the platforms in how a stream that the program writes comes to be, and
// how names are compared.
// The core asks this and never tests the platform itself.
#pragma once

#include <stdint.h>

namespace platform {

#ifdef _WIN32
// A stream's new value is written into a scratch stream that takes the stream's name at the
// commit: nothing under the stream's own name changes before then.
constexpr bool STREAM_EXISTS_FROM_ITS_OPEN = false;
// NTFS compares stream and file names without case (ordinally, letter by letter), so the name
// patterns do too.
constexpr bool NAMES_IGNORE_CASE = true;
// Users know a stream by its name alone.
constexpr const char KNOWN_NAME_PREFIX[] = "";
// A volume's flags may lack FILE_NAMED_STREAMS where streams are kept all the same (Wine keeps a
// stream's name as a plain file), so only a stream's open tells for sure.
constexpr bool VOLUME_FLAGS_TELL_NAMED_STREAMS = false;
// A stream is opened through the path "file:NAME:$DATA": a separator in NAME would end the path
// early or make it name another file.
constexpr bool STREAM_NAMES_MAY_HOLD_SEPARATORS = false;
// A restore's scratch streams (below) may stand on any file an interrupted run wrote.
constexpr bool SCRATCH_STREAMS_ARISE = true;
#else
// The Linux backend sets a stream's value whole at its commit, and a failed commit leaves the
// stream as it was: nothing exists before the commit, so nothing is ever left to remove.
constexpr bool STREAM_EXISTS_FROM_ITS_OPEN = false;
// Attribute and file names are bytes, compared exactly.
constexpr bool NAMES_IGNORE_CASE = false;
// A stream is the attribute "user.NAME", and users may give a pattern as either.
constexpr const char KNOWN_NAME_PREFIX[] = "user.";
// The backend finds the flag out from the directory itself (a user attribute's look-up).
constexpr bool VOLUME_FLAGS_TELL_NAMED_STREAMS = true;
// The attribute's name goes to the system apart from the file's path: '/' and '\' are
// characters of it like any other.
constexpr bool STREAM_NAMES_MAY_HOLD_SEPARATORS = true;
// The Linux backend needs no scratch streams, so an attribute of such a name is the user's own.
constexpr bool SCRATCH_STREAMS_ARISE = false;
#endif

}  // namespace platform

namespace platform {

// The scratch streams of a replacement on Windows: the new value is written whole into the first
// and the old value waits under the second until the new one has taken the stream's name. They
// belong to this program alone, so no backup on Windows records them and no verify there reports
// them; on Linux they never arise, and an attribute of such a name is the user's like any other.
// In the ":NAME:$DATA" form of the stream listings and of the backup interface.
constexpr char16_t NEW_VALUE_SCRATCH_STREAM[] = u":qelvor.new:$DATA";
constexpr char16_t OLD_VALUE_SCRATCH_STREAM[] = u":qelvor.old:$DATA";
constexpr int32_t SCRATCH_STREAM_UNITS = 17;
static_assert(sizeof NEW_VALUE_SCRATCH_STREAM / 2 == SCRATCH_STREAM_UNITS + 1, "units");
static_assert(sizeof OLD_VALUE_SCRATCH_STREAM / 2 == SCRATCH_STREAM_UNITS + 1, "units");

// Whether the stream named by `units` units of `name` is one of the scratch streams. The names
// are compared exactly, as this program makes them.
inline bool isScratchStreamName(const char16_t* name, int32_t units) {
    if (units != SCRATCH_STREAM_UNITS) return false;
    bool isNew = true;
    bool isOld = true;
    for (int32_t i = 0; i < units; ++i) {
        isNew = isNew && name[i] == NEW_VALUE_SCRATCH_STREAM[i];
        isOld = isOld && name[i] == OLD_VALUE_SCRATCH_STREAM[i];
    }
    return isNew || isOld;
}

// Whether a listed stream is a scratch stream of this program, which backups and verifies pass
// over: only where scratch streams arise.
inline bool isLeftScratchStream(const char16_t* name, int32_t units) {
    return SCRATCH_STREAMS_ARISE && isScratchStreamName(name, units);
}

}  // namespace platform
