// Names between the dump's forms and this system's: the dump keeps stream names in UTF-16 and
// file names in the bytes the backup saw; paths are UTF-8 on Windows (whatever the process's
// code page) and the system's own bytes on Linux. Each function returns the count of
// units or bytes written into `out` (`room` of them), 0 when nothing converts.
#pragma once

#include <stdint.h>

namespace platform {

// The UTF-16 form of path bytes (counting what a path of the system holds).
int32_t widenPathText(const char* text, int32_t length, char16_t* out, int32_t room);

// The UTF-16 form of a file line's name: UTF-8, or where it is not, the legacy code page that
// older Windows builds wrote.
int32_t widenDumpName(const uint8_t* name, int32_t length, char16_t* out, int32_t room);

// A file line's name as the bytes of this system's paths.
int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room);

// UTF-16 units (a stream's name users know) as text of the program's paths, to show it and to
// match it against patterns, never to open it.
int32_t narrowUnits(const char16_t* units, int32_t count, char* out, int32_t room);

}  // namespace platform
