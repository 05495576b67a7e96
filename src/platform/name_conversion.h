// Names between the dump's forms and this system's: the dump keeps stream names in UTF-16 and
// file names in the bytes the backup saw.
#pragma once

#include <stdint.h>

namespace platform {

// The text users know of a stream name (the units between ":" and ":$DATA"; on Linux the
// attribute's name without "user."), in the console's code page: the byte count written into
// `out` (`room` bytes), 0 when nothing converts.
int32_t streamNameText(const uint16_t* name, int32_t units, char* out, int32_t room);

// A file line's name (UTF-8, or a legacy code page for dumps that older Windows builds wrote)
// as a name this system's paths hold: the byte count written into `out`, 0 when it does not
// convert.
int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room);

}  // namespace platform
