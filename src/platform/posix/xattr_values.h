// Whole-value reads of extended attributes of an entry itself (or, when asked, of what a final
// symbolic link names), shared by the backup interface and the directory listings.
#pragma once

#include <string>
#include <vector>

namespace posix {

// Named streams are the attributes of this namespace: the stream NAME is "user.NAME".
constexpr char USER_PREFIX[] = "user.";
constexpr size_t USER_PREFIX_LENGTH = sizeof USER_PREFIX - 1;

enum class AttributeRead {
    Present,  // `*value` holds the whole value
    Absent,   // the entry has no such attribute (or its file system keeps none)
    Failed,   // the value cannot be read; `*error` holds the errno (E2BIG: larger than the
              // 64 KiB that Linux hands over in one piece)
};

// Reads the whole value of attribute `name` of `path` itself (of the link's target when
// `followLink`).
AttributeRead readAttributeValue(const std::string& path, const char* name, std::string* value,
                                 int* error, bool followLink = false);

// The names of the attributes of `path` itself (of the link's target when `followLink`), in the
// order the file system lists them. An entry on a file system without attributes has none.
// False with `*error` set on failure.
bool listAttributeNames(const std::string& path, std::vector<std::string>* names, int* error,
                        bool followLink = false);

}  // namespace posix
