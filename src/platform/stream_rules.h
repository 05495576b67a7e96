// What differs between the platforms in how a stream that the program writes comes to be.
// The core asks this and never tests the platform itself.
#pragma once

namespace platform {

#ifdef _WIN32
// Opening a stream for writing creates it (or empties it) at once: a stream whose value then
// fails holds a part of it, and one that did not exist before is removed again.
constexpr bool STREAM_EXISTS_FROM_ITS_OPEN = true;
#else
// The POSIX layer sets a stream's value whole at its handle's close, and a failed close leaves
// the stream as it was: nothing exists before the close, so nothing is ever left to remove.
constexpr bool STREAM_EXISTS_FROM_ITS_OPEN = false;
#endif

}  // namespace platform
