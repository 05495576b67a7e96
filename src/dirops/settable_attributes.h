// The attribute word that SetFileAttributes is given back when a read-only state is lifted or
// put back: the bits it takes, or NORMAL when none is left (the others describe the entry).
#pragma once

#include "platform/system_names.h"

inline DWORD settable(DWORD attributes) {
    constexpr DWORD SETTABLE_ATTRIBUTES =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD bits = attributes & SETTABLE_ATTRIBUTES;
    return bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL;
}
