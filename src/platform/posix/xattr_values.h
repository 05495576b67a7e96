// Whole-value reads of extended attributes of an entry itself (never through a final symbolic
// link), shared by the backup interface and the directory listings.
#pragma once

#include <string>
#include <vector>

namespace posix {

enum class AttributeRead {
    Present,  // `*value` holds the whole value
    Absent,   // the entry has no such attribute (or its file system keeps none)
    Failed,   // the value cannot be read; `*error` holds the errno (E2BIG: larger than the
              // 64 KiB that Linux hands over in one piece)
};

// Reads the whole value of attribute `name` of `path` itself.
AttributeRead readAttributeValue(const std::string& path, const char* name, std::string* value,
                                 int* error);

// The names of the attributes of `path` itself, in the order the file system lists them. An
// entry on a file system without attributes has none. False with `*error` set on failure.
bool listAttributeNames(const std::string& path, std::vector<std::string>* names, int* error);

}  // namespace posix
