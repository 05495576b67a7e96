// How long a path the wide calls take: 32,767 UTF-16 units, the long-path prefix ("\\?\UNC\",
// the longer of its two forms) and the NUL included.
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

constexpr uint32_t LONGEST_WIDE_PATH = 32767;
constexpr uint32_t PREFIX_AND_NUL_UNITS = 8 + 1;

// The UTF-16 units of `length` UTF-8 bytes: one for each character, two for one past U+FFFF
// (a four-byte form). Continuation bytes add nothing.
uint32_t unitsOfUtf8(const uint8_t* text, uint32_t length) {
    uint32_t units = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = text[i];
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

// The core's paths are UTF-8 on every Windows, whatever the process's code page.
bool Win32FileSystem::pathFits(const char* path, uint32_t length) {
    uint32_t units = unitsOfUtf8(reinterpret_cast<const uint8_t*>(path), length);
    return units <= LONGEST_WIDE_PATH - PREFIX_AND_NUL_UNITS;
}

}  // namespace platform
