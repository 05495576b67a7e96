// Names between this system's bytes and the dump's UTF-16 units, both ways, so that any byte
// string survives the trip (platform/name_encoding.h): UTF-8 decodes as usual, and a byte that is
// not part of a valid sequence becomes the lone surrogate U+DC80..U+DCFF of its value, which
// turns back into that same byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace platform {
namespace linuxfs {

// Appends the UTF-16 units of `bytes` to `*out`: never more units than bytes.
void appendWideUnits(std::string_view bytes, std::u16string* out);
// Writes the UTF-16 units of `bytes` into `out` (`room` units) and returns their count, which is
// above `room` when they do not all fit (no more than `room` are written).
size_t writeWideUnits(std::string_view bytes, char16_t* out, size_t room);
// Appends the bytes of `count` UTF-16 units to `*out`: surrogate pairs as 4-byte UTF-8, a lone
// U+DC80..U+DCFF as the byte it stands for, any other unit (other lone surrogates too) as its
// UTF-8 form.
void appendBytesOfUnits(const char16_t* units, size_t count, std::string* out);

// The stream name ":NAME:$DATA" of the attribute "user.NAME" (`streamPart` is NAME).
std::u16string streamNameOfAttribute(std::string_view streamPart);

enum class StreamNameForm {
    Valid,    // `*attribute` is "user.NAME"
    Invalid,  // not ":NAME:$DATA" with a NAME of at least one unit
    TooLong,  // "user.NAME" is longer than an attribute name may be
};
// The attribute "user.NAME" of the stream name ":NAME:$DATA" ($DATA in any case).
StreamNameForm attributeOfStreamName(const char16_t* name, int32_t units, std::string* attribute);

}  // namespace linuxfs
}  // namespace platform
