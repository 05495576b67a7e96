// The names a dump may ask the restore to write to. A dump is outside input: it may only name
// files directly in its own directory, and only named data streams of them.
#pragma once

#include <stdint.h>

// True when the `length` bytes name one entry of the dump's own directory: not empty, not "."
// or "..", and without any path separator of the platform.
bool isSafeFileName(const uint8_t* name, int32_t length);

// True when the `units` UTF-16 units are ":" NAME ":$DATA" ("$DATA" in any letter case), NAME
// not empty and free of NUL, '/', '\' and the platform's separators (the colon on Windows).
bool isSafeStreamName(const char16_t* name, int32_t units);

// True when `name` equals `lowerCaseName` with only the ASCII letters 'A' to 'Z' folded.
bool equalsFoldingAscii(const char* name, const char* lowerCaseName);
