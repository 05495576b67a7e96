// What differs between the platforms in how the program reads paths and its command line.
// The core asks these questions and never tests the platform itself.
#pragma once

#include <stdint.h>

namespace platform {

#ifdef _WIN32
// '\', '/' and the drive colon all end a directory part on Windows.
inline bool isPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
// The separator the program appends when it builds a path.
constexpr char APPENDED_SEPARATOR = '\\';
// Console and log lines end in CR LF, as Windows programs' lines do.
constexpr bool CONSOLE_LINES_END_IN_CR_LF = true;
// "C:" names a drive's current directory, so the drive-colon rules apply.
constexpr bool DRIVE_COLON_RULES = true;
// Every argument that begins with '/' is a switch.
constexpr bool ONLY_EXACT_SWITCH_FORMS = false;
// CON, NUL, COM1 and the like open devices in every directory, and a trailing dot or space is
// dropped from a name: a dump's file line must name neither.
constexpr bool RESERVED_DEVICE_NAMES = true;
// The C runtime reads the quoted operand "C:\my dir\" as C:\my dir": it takes \" for a
// literal quote. No Windows name holds '"', so an operand's last '"' stands for that '\'.
constexpr bool TRAILING_QUOTE_IS_SEPARATOR = true;
// The longest path the system opens, in UTF-16 units with its NUL, and in the program's bytes:
// UTF-8 takes at most three bytes for a unit (four for a pair of them).
constexpr int32_t LONGEST_PATH_UNITS = 32767;
constexpr int32_t LONGEST_PATH_BYTES = 3 * LONGEST_PATH_UNITS;
#else
// Only '/' separates: '\' and ':' are ordinary file-name characters (a file may be "10:30.txt").
inline bool isPathSeparator(char c) { return c == '/'; }
constexpr char APPENDED_SEPARATOR = '/';
// Terminals, grep and awk expect lines that end in LF alone.
constexpr bool CONSOLE_LINES_END_IN_CR_LF = false;
constexpr bool DRIVE_COLON_RULES = false;
// Absolute paths begin with '/', so only the exact switch forms are switches.
constexpr bool ONLY_EXACT_SWITCH_FORMS = true;
// Every name is an ordinary file here.
constexpr bool RESERVED_DEVICE_NAMES = false;
// '"' is an ordinary file-name character.
constexpr bool TRAILING_QUOTE_IS_SEPARATOR = false;
// PATH_MAX, its NUL included: paths are counted in bytes, and a unit stands for a byte at most.
constexpr int32_t LONGEST_PATH_UNITS = 4096;
constexpr int32_t LONGEST_PATH_BYTES = 4096;
#endif

// A colon that ends a drive name ("C:"), where drives exist.
inline bool isDriveColon(char c) { return DRIVE_COLON_RULES && c == ':'; }

// "." and "..": the names every directory listing gives the directory itself and its parent.
inline bool isSelfOrParentName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace platform
