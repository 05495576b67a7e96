// The reparse buffer of a symbolic link, as the backup layout delivers it and as a listing takes
// its tag from.
#pragma once

#include <stdint.h>

#include <string>

namespace platform {
namespace linuxfs {

constexpr uint32_t REPARSE_TAG_LX_SYMLINK = 0xA000001D;

// The reparse buffer of the link `path` itself (or `name` relative to `directoryFd`, AT_FDCWD
// for a plain path). On ntfs-3g it is the volume's own (system.ntfs_reparse_data, read through
// `path`) when the link has one; otherwise (any other file system, and the links ntfs-3g itself
// makes, which carry none) an LX symlink buffer: tag (4 bytes LE), data length (2 LE, 4 + target
// length), 0 (2), version 2 (4 LE), target bytes. False with `*error` (an errno) set when
// neither can be read.
bool readReparseBuffer(int directoryFd, const char* name, const char* path, bool onNtfs3g,
                       std::string* buffer, int* error);

// The tag in the first four bytes of a reparse buffer; 0 for a buffer too short to hold one.
uint32_t reparseTagOf(const std::string& buffer);

}  // namespace linuxfs
}  // namespace platform
