// Directory listings: FileSystem::search over opendir and readdir.
//
// A pattern is a directory part and a last component. Linux names may hold '*' and '?', so a
// last component that names an existing entry is that entry, found by its own name, and comes
// first; '*' and '?' are wildcards otherwise, and no other character is special. When the name of
// an existing entry also reads as a pattern, the other entries it matches follow, so that "dir/*"
// still lists a whole directory that happens to hold an entry named "*". "." and ".." are listed
// as the directory lists them.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

Status searchEntries(const char* pattern, bool directoriesOnly,
                     std::unique_ptr<DirectoryListing>* out);

// The facts a search of `path` reports for its first entry: the reparse tag of a link as well.
Status examineAsListed(const char* path, EntryFacts* facts);

}  // namespace linuxfs
}  // namespace platform
