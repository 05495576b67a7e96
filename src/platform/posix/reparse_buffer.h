// The reparse buffer of a symbolic link, as the backup interface delivers it (stream id 8) and as
// the directory listings take its tag from.
#pragma once

#include <string>

#include "platform/win32.h"

namespace posix {

// The reparse buffer of the symbolic link `path` itself. On ntfs-3g it is the volume's own
// (system.ntfs_reparse_data) when the link has one; otherwise (any other file system, and the
// links ntfs-3g itself makes, which carry none) an IO_REPARSE_TAG_LX_SYMLINK buffer: tag (4 bytes
// LE), data length (2 LE, 4 + target length), 0 (2), version 2 (4 LE), target bytes.
// False with `*error` (an errno) set when neither can be read.
bool readReparseBuffer(const std::string& path, bool onNtfs3g, std::string* buffer, int* error);

// The tag in the first four bytes of a reparse buffer; 0 for a buffer too short to hold one.
DWORD reparseTagOf(const std::string& buffer);

}  // namespace posix
