// Reading a path: where its base name begins.
#pragma once

#include <stdint.h>

// The index at which the base name of `path` begins: just after its last separator, or 0 when
// it has none or ends in one.
int32_t baseNameOffset(const char* path);

// The length of a NUL-terminated string, looking at no more than `limit` bytes: `limit` when
// no NUL comes before it.
int32_t boundedLength(const char* text, int32_t limit);
