// Reading a path: where its base name begins, and its directory part.
#pragma once

#include <stdint.h>

// The index at which the base name of `path` begins: just after its last separator, or 0 when
// it has none or ends in one.
int32_t baseNameOffset(const char* path);

// Writes the directory part of `path` into `out` (MAX_PATH bytes): the current directory "."
// for a bare name, a root as itself ("/", "D:", "D:\"), else the path up to its last separator.
// False, with `out` unspecified, when the path has MAX_PATH characters or more.
bool directoryPartOf(const char* path, char* out);
