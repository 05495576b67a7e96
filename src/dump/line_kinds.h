// The kinds of the lines of a dump file, as the restore tells them by their first byte.
// Kinds below KIND_FIRST_HEX carry no hex bytes; the others are decoded.
#pragma once

#include <stdint.h>

constexpr int32_t KIND_NONE = 0;      // before the first line
constexpr int32_t KIND_FILE = 1;      // '<'
constexpr int32_t KIND_COMMENT = 2;   // '#'
constexpr int32_t KIND_HEADER = 10;   // '@'
constexpr int32_t KIND_NAME = 11;     // '$'
constexpr int32_t KIND_DATA = 12;     // '%'
constexpr int32_t KIND_FIRST_HEX = 10;
static_assert(KIND_NONE == 0, "a table of kinds leaves the bytes that begin no kind at zero");

inline bool isHexKind(int32_t kind) { return kind >= KIND_FIRST_HEX; }
