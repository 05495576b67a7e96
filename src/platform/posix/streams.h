// Named streams as user extended attributes: the stream NAME of a file F is the attribute
// user.NAME of F. CreateFileW opens them; WriteFile on a stream handle lands here.
#pragma once

#include <string>

#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace posix {

// How the last component of a path names a stream: "F:NAME:$DATA".
struct StreamName {
    std::string file;  // the path of F
    std::string name;  // NAME, without the "user." prefix
};

enum class StreamSplit {
    NotAStream,  // the last component has no "F:NAME:$DATA" form: a plain path
    Existing,    // F names an existing entry (the longest F that does)
    New,         // no F exists, and only one split is possible: F is to be created
    Ambiguous,   // no F exists, and several splits are possible
};

// Splits `path` into the file and the stream it names (`stream` filled for Existing and New).
StreamSplit splitStreamPath(const std::string& path, StreamName* stream);

// Appends `count` bytes to the stream's value and stores the whole value again.
BOOL appendToStream(Handle* stream, const void* buffer, DWORD count, LPDWORD bytesWritten);

}  // namespace posix
