// Reading a path: where its base name begins.
#pragma once

#include <stdint.h>

// The index at which the base name of `path` begins: just after its last separator, or 0 when
// it has none or ends in one.
int32_t baseNameOffset(const char* path);
