// Reading a path one character at a time. A separator test on a single byte is only right where
// every byte is a character: under a double-byte code page the second byte of a character
// (0x5C in 表, ソ, 予) looks like '\' and must never end a directory part or a base name.
//
// Each function takes the lead bytes of the code page the bytes are written in; the default is
// the process's active code page, which has none under UTF-8 and on POSIX.
#pragma once

#include <stdint.h>

#include "platform/code_pages.h"
#include "platform/lead_bytes.h"
#include "platform/path_rules.h"

namespace platform {

// The length of the character that begins at `at` in NUL-terminated text: 2 for a lead byte
// followed by any byte but the NUL, else 1.
inline int32_t characterBytes(const char* at, const LeadByteSet& leads = pathLeadBytes()) {
    return leads.contains(static_cast<uint8_t>(at[0])) && at[1] != '\0' ? 2 : 1;
}

// The same for text of `remaining` bytes that need not end in a NUL.
inline int32_t characterBytesWithin(const uint8_t* at, int32_t remaining,
                                    const LeadByteSet& leads = pathLeadBytes()) {
    return remaining >= 2 && leads.contains(at[0]) && at[1] != 0 ? 2 : 1;
}

// The index of the last separator character among the first `length` bytes of `path`, or -1.
inline int32_t lastSeparatorIndex(const char* path, int32_t length,
                                  const LeadByteSet& leads = pathLeadBytes()) {
    if (leads.isEmpty()) {
        int32_t index = length - 1;
        while (index >= 0 && !isPathSeparator(path[index])) --index;
        return index;
    }
    // Where a byte may be a trail byte, only a walk from the start tells which bytes begin a
    // character.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(path);
    int32_t last = -1;
    for (int32_t index = 0; index < length;) {
        int32_t size = characterBytesWithin(bytes + index, length - index, leads);
        if (size == 1 && isPathSeparator(path[index])) last = index;
        index += size;
    }
    return last;
}

// Whether the first `length` bytes of `path` end in a separator character.
inline bool endsInSeparator(const char* path, int32_t length,
                            const LeadByteSet& leads = pathLeadBytes()) {
    return length > 0 && lastSeparatorIndex(path, length, leads) == length - 1;
}

// Whether they end in a separator that closes a directory part: '\' or '/', or the platform's
// only separator, but not a drive colon ("C:" names a drive's current directory, not a root).
inline bool endsInDirectorySeparator(const char* path, int32_t length,
                                     const LeadByteSet& leads = pathLeadBytes()) {
    return endsInSeparator(path, length, leads) && !isDriveColon(path[length - 1]);
}

// Whether they end in a drive colon ("C:", where drives exist).
inline bool endsInDriveColon(const char* path, int32_t length,
                             const LeadByteSet& leads = pathLeadBytes()) {
    return endsInSeparator(path, length, leads) && isDriveColon(path[length - 1]);
}

// Whether any character of the `length` bytes is a separator.
inline bool containsSeparator(const uint8_t* text, int32_t length,
                              const LeadByteSet& leads = pathLeadBytes()) {
    for (int32_t index = 0; index < length;) {
        int32_t size = characterBytesWithin(text + index, length - index, leads);
        if (size == 1 && isPathSeparator(static_cast<char>(text[index]))) return true;
        index += size;
    }
    return false;
}

}  // namespace platform
