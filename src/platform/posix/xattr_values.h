// Whole values and name lists of extended attributes: the one reader of the layer, for an entry
// by its path (itself, or what a final symbolic link names, when asked) or for an open
// descriptor.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace posix {

// Named streams are the attributes of this namespace: the stream NAME is "user.NAME".
constexpr char USER_PREFIX[] = "user.";
constexpr size_t USER_PREFIX_LENGTH = sizeof USER_PREFIX - 1;

// Whether `attributeName` is a named stream's: "user." and at least one more byte.
bool isNamedStreamAttribute(std::string_view attributeName);

// Whose attributes are read: a path (followed through a final link only when asked) or a
// descriptor (when `fd` >= 0).
struct AttributeOwner {
    const char* path = nullptr;
    bool followLink = false;
    int fd = -1;
};
inline AttributeOwner ownerAt(const std::string& path, bool followLink = false) {
    return {path.c_str(), followLink, -1};
}
inline AttributeOwner ownerOpenAs(int fd) { return {nullptr, false, fd}; }

enum class AttributeRead {
    Present,  // `*value` holds the whole value
    Absent,   // the entry has no such attribute (or its file system keeps none)
    Failed,   // the value cannot be read; `*error` holds the errno (E2BIG: larger than the
              // 64 KiB that Linux hands over in one piece)
};

// Reads the whole value of attribute `name`.
AttributeRead readAttributeValue(const AttributeOwner& owner, const char* name,
                                 std::string* value, int* error);
inline AttributeRead readAttributeValue(const std::string& path, const char* name,
                                        std::string* value, int* error, bool followLink = false) {
    return readAttributeValue(ownerAt(path, followLink), name, value, error);
}

// The names of the attributes, in the order the file system lists them. An entry on a file
// system without attributes has none. False with `*error` set on failure.
bool listAttributeNames(const AttributeOwner& owner, std::vector<std::string>* names, int* error);
inline bool listAttributeNames(const std::string& path, std::vector<std::string>* names,
                               int* error, bool followLink = false) {
    return listAttributeNames(ownerAt(path, followLink), names, error);
}

// The same list as the file system hands it over, each name followed by a NUL, in `*list` (whose
// storage is reused): for walking it with nextAttributeName without a string per name.
bool readAttributeNameList(const AttributeOwner& owner, std::string* list, int* error);
// The first non-empty name of `list` at or after `*offset`, which moves past it; false at the
// end. The name is NUL-terminated inside `list`, so its data can go to the *xattr calls as is.
bool nextAttributeName(const std::string& list, size_t* offset, std::string_view* name);

}  // namespace posix
