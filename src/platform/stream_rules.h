// What differs between the platforms in how a stream that the program writes comes to be, and
// how names are compared.
// The core asks this and never tests the platform itself.
#pragma once

namespace platform {

#ifdef _WIN32
// Opening a stream for writing creates it (or empties it) at once: a stream whose value then
// fails holds a part of it, and one that did not exist before is removed again.
constexpr bool STREAM_EXISTS_FROM_ITS_OPEN = true;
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
#endif

}  // namespace platform
