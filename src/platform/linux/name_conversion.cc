// The names between the dump's forms and Linux paths. A dump's file line holds the bytes the
// backup saw, and every byte string is a Linux name: it is taken as it is (its trip through
// UTF-16, with the U+DC80 escapes of bytes that are not UTF-8, gives the same bytes back). A
// stream's name is UTF-16, and its text is its bytes again.
#include "platform/name_conversion.h"

#include <string.h>

#include <string>

#include "platform/linux/wide_names.h"

namespace platform {
namespace {

int32_t copyUnits(const std::u16string& units, char16_t* out, int32_t room) {
    if (units.empty() || units.size() > static_cast<size_t>(room)) return 0;
    memcpy(out, units.data(), units.size() * sizeof(char16_t));
    return static_cast<int32_t>(units.size());
}

}  // namespace

int32_t widenPathText(const char* text, int32_t length, char16_t* out, int32_t room) {
    if (text == nullptr || length <= 0 || room <= 0) return 0;
    std::u16string units;
    linuxfs::appendWideUnits(std::string_view(text, static_cast<size_t>(length)), &units);
    return copyUnits(units, out, room);
}

int32_t widenDumpName(const uint8_t* name, int32_t length, char16_t* out, int32_t room) {
    return widenPathText(reinterpret_cast<const char*>(name), length, out, room);
}

int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room) {
    if (name == nullptr || length <= 0 || length > room) return 0;
    memcpy(out, name, static_cast<size_t>(length));
    return length;
}

int32_t narrowUnits(const char16_t* units, int32_t count, char* out, int32_t room) {
    if (units == nullptr || count <= 0 || room <= 0) return 0;
    std::string bytes;
    linuxfs::appendBytesOfUnits(units, static_cast<size_t>(count), &bytes);
    if (bytes.size() > static_cast<size_t>(room)) return 0;
    memcpy(out, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

}  // namespace platform
