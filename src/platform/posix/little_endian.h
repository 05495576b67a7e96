// Little-endian integers into byte strings: the layout of the backup interface's headers and of
// reparse buffers.
#pragma once

#include <stdint.h>

#include <string>

namespace posix {

// Appends the low `bytes` bytes of `value`, least significant first.
inline void appendLittleEndian(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace posix
