// UTF-8 bytes and UTF-16 units, both ways, so that any byte string survives the trip.
//
// A byte that is not part of a valid UTF-8 sequence becomes the lone surrogate U+DC80 + byte
// (bytes 0x80..0xFF only: ASCII is always valid), and such a lone unit turns back into that same
// byte. File and attribute names that are not valid UTF-8 thus keep their exact bytes.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/win32.h"

namespace posix {

constexpr char16_t ESCAPE_BASE = 0xDC00;  // a stray byte b becomes U+DC00 + b

// The length of the valid, shortest-form UTF-8 sequence at `p` (at most `left` bytes, at least
// one), with its code point in `*codePoint`; 0 when the bytes there do not form one.
size_t utf8SequenceLength(const unsigned char* p, size_t left, char32_t* codePoint);

// Calls `put(unit)` for each UTF-16 unit of `count` bytes of UTF-8, in order: never more units
// than bytes. Decoding two byte strings one after the other gives the units of the two joined
// when the second starts with an ASCII byte (which never continues a sequence).
template <typename Put>
void forEachWideUnit(const char* bytes, size_t count, Put put);

// The UTF-16 units of `count` bytes of UTF-8.
std::u16string wideFromBytes(const char* bytes, size_t count);

// The bytes of `count` UTF-16 units: surrogate pairs as 4-byte UTF-8, a lone U+DC80..U+DCFF as
// the byte it stands for, any other unit (other lone surrogates too) as its UTF-8 form.
std::string bytesFromWide(const WCHAR* wide, size_t count);
// The same for a NUL-terminated string (the NUL not included).
std::string bytesFromWide(const WCHAR* nulTerminated);
// The same into `*out`, whose storage is reused.
void bytesFromWide(const WCHAR* nulTerminated, std::string* out);

template <typename Put>
void forEachWideUnit(const char* bytes, size_t count, Put put) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        if (p[i] < 0x80) {  // ASCII, most names: no sequence to examine
            put(static_cast<char16_t>(p[i++]));
            continue;
        }
        char32_t cp = 0;
        size_t length = utf8SequenceLength(p + i, count - i, &cp);
        if (length == 0) {
            put(static_cast<char16_t>(ESCAPE_BASE + p[i]));
            i += 1;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            i += length;
        } else {
            put(static_cast<char16_t>(cp));
            i += length;
        }
    }
}

}  // namespace posix
