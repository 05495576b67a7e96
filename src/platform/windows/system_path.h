// The path that the wide calls are given: the core's UTF-8 path as an absolute "\\?\" path, so
// that the system takes it literally and at any length up to its own limit (32,767 units).
#pragma once

#include <stdint.h>

#include <string>

#include "platform/win32.h"

namespace platform {

class SystemPath {
public:
    // Makes `path` (UTF-8, as the core gives it) absolute. The part of the operand that asks
    // the system to resolve something (a relative or drive-relative start, "." and "..", '/',
    // an empty part) goes through GetFullPathNameW; the names after it are appended as they
    // are, since they were listed and Windows would drop a trailing dot or space of a name.
    // A path that already begins "\\?\" is taken as it is. False with the last error set when
    // the path is not UTF-8 or cannot be made absolute; nothing is kept from an earlier call,
    // so the current directory is read each time.
    bool set(const char* path);
    // Appends units that are part of the last name, such as a stream's ":NAME:$DATA".
    void append(const char16_t* units, int32_t count);

    const WCHAR* c_str() const { return units_.c_str(); }
    size_t length() const { return units_.size(); }

private:
    std::basic_string<WCHAR> units_;
};

// The UTF-16 form of UTF-8 bytes, refusing what is not UTF-8; false with the last error set.
bool widenUtf8(const char* text, int32_t length, std::basic_string<WCHAR>* out);
// The UTF-8 form of UTF-16 units, refusing a lone surrogate; false with the last error set.
bool narrowToUtf8(const WCHAR* units, int32_t count, std::string* out);
// Puts `replacement` in the place of each surrogate of `units` that is not half of a pair.
void replaceLoneSurrogates(std::basic_string<WCHAR>* units, WCHAR replacement);

}  // namespace platform
