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

constexpr int32_t STREAM_NAME_PREFIX_UNITS = 1;  // ":"
constexpr int32_t STREAM_NAME_SUFFIX_UNITS = 6;  // ":$DATA"

}  // namespace

int32_t streamNameText(const uint16_t* name, int32_t units, char* out, int32_t room) {
    int32_t inner = units - STREAM_NAME_PREFIX_UNITS - STREAM_NAME_SUFFIX_UNITS;
    if (name == nullptr || inner <= 0 || room <= 0) return 0;
    std::string bytes;
    linuxfs::appendBytesOfUnits(name + STREAM_NAME_PREFIX_UNITS, static_cast<size_t>(inner),
                                &bytes);
    if (bytes.size() > static_cast<size_t>(room)) return 0;
    memcpy(out, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

int32_t pathNameOfDumpName(const uint8_t* name, int32_t length, char* out, int32_t room) {
    if (name == nullptr || length <= 0 || length > room) return 0;
    memcpy(out, name, static_cast<size_t>(length));
    return length;
}

}  // namespace platform
