// Reading a path: where its base name begins, and its directory part.
#pragma once

#include <stdint.h>

#include <string>

// The index at which the base name of `path` begins: just after its last separator, or 0 when
// it has none or ends in one.
int32_t baseNameOffset(const char* path);

// Puts the directory part of `path`, of any length, into `out`: the current directory "." for a
// bare name, a root as itself ("/", "D:", "D:\"), else the path up to its last separator.
void directoryPartOf(const char* path, std::string* out);
