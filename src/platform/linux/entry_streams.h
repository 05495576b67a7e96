// An entry's streams in the backup interface's layout (FileSystem::openEntryStreams): for each
// stream its 20-byte header, its UTF-16LE name, then its data, in this order:
//   1 security data (3, STREAM_CONTAINS_SECURITY)  ntfs-3g only: system.ntfs_acl
//   2 main data (1), size st_size                 regular files, also when empty
//   3 extended attributes (2)                     ntfs-3g only: system.ntfs_ea, when present
//   4 alternate data (4), ":NAME:$DATA"           each user.NAME, in the listing's order
//   5 reparse data (8)                            symbolic links (reparse_buffer.h)
//   6 object id (7)                               ntfs-3g only: system.ntfs_object_id
// A read never runs from one stream into the next, and a skip never passes a stream's end, so the
// caller meets each header at the start of a read.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

Status openEntryStreamsOf(const char* path, const EntryFacts* listed,
                          std::unique_ptr<EntryStreams>* out);

}  // namespace linuxfs
}  // namespace platform
