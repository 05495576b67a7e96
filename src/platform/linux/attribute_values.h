// Whole values and name lists of extended attributes, of an entry itself (a final symbolic link
// is never followed) or of an open descriptor.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace platform {
namespace linuxfs {

// Named streams are the attributes of this namespace: the stream NAME is "user.NAME".
constexpr char USER_PREFIX[] = "user.";
constexpr size_t USER_PREFIX_LENGTH = sizeof USER_PREFIX - 1;
// The longest attribute name and value the kernel takes (XATTR_NAME_MAX, XATTR_SIZE_MAX).
constexpr size_t ATTRIBUTE_NAME_MAX = 255;
constexpr size_t ATTRIBUTE_VALUE_MAX = 65536;

// Whether `attributeName` is a named stream's: "user." and at least one more byte.
bool isNamedStreamAttribute(std::string_view attributeName);

// Whose attributes: a path (the entry itself) or, when `fd` >= 0, a descriptor.
struct AttributeOwner {
    const char* path = nullptr;
    int fd = -1;
};

enum class AttributeRead {
    Present,  // `*value` holds the whole value
    Absent,   // the entry has no such attribute (or its file system keeps none)
    Failed,   // `*error` holds the errno (E2BIG: larger than Linux hands over in one piece)
};

AttributeRead readAttributeValue(const AttributeOwner& owner, const char* name, std::string* value,
                                 int* error);

// The names as the file system lists them, each followed by a NUL, in `*list`. An entry on a
// file system without attributes has none. False with `*error` set on failure.
bool readAttributeNameList(const AttributeOwner& owner, std::string* list, int* error);
// The first non-empty name of `list` at or after `*offset`, which moves past it; false at the
// end. The name is NUL-terminated inside `list`.
bool nextAttributeName(const std::string& list, size_t* offset, std::string_view* name);

}  // namespace linuxfs
}  // namespace platform
