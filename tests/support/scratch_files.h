// Files and attributes for the fuzz harnesses' scratch worlds, which run without GoogleTest: a
// world that cannot be laid out as meant would make every input pass, so a failure to write it
// ends the process (perror and abort). POSIX only.
#pragma once

#ifndef _WIN32

#include <string>

namespace test {

// Writes `bytes` to `path`, creating or emptying it; aborts when it cannot.
void writeBytesOrAbort(const std::string& path, const std::string& bytes);
// Sets the attribute `name` (namespace included, "user.tag") of `path`, never following a
// final link; aborts when it cannot.
void setAttributeOrAbort(const std::string& path, const char* name, const std::string& value);
// The whole content of `path`, or "<missing>" when it cannot be opened. Opened without
// blocking, so that a FIFO in its place reads as empty instead of waiting for a writer.
std::string readBytesOrMissing(const std::string& path);

}  // namespace test

#endif  // _WIN32
