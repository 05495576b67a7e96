// The operation bits that the command line sets and the directory and tree operations read.
#pragma once

#include <stdint.h>

typedef uint32_t ModeFlags;

constexpr ModeFlags MODE_DIRECTORIES = 0x1;     // /D: dump subdirectory entries too
constexpr ModeFlags MODE_HIDDEN = 0x2;          // /H: include hidden and system entries
constexpr ModeFlags MODE_SKIP_ENCRYPTED = 0x4;  // /K: leave encrypted files out
constexpr ModeFlags MODE_RESTORE = 0x100;       // /R
constexpr ModeFlags MODE_CLEAN = 0x200;         // /C
constexpr ModeFlags MODE_VERIFY = 0x400;        // /V: compare with the dump, change nothing

// A directory is backed up when it is neither restored, cleaned nor verified.
inline bool isBackup(ModeFlags flags) {
    return (flags & (MODE_RESTORE | MODE_CLEAN | MODE_VERIFY)) == 0;
}
