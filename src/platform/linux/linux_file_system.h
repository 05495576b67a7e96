// The Linux backend of the seam: platform::FileSystem over direct system calls. Named streams
// are user extended attributes, as ntfs-3g maps them; the attribute word, the times and the
// backup layout follow design.md's mapping.
#pragma once

#include "platform/file_system.h"

namespace platform {

// The one backend object of the process: it keeps no state of its own but the devices found
// to be ntfs-3g, and the standard output and error objects. Safe with several threads.
FileSystem& linuxFileSystem();

}  // namespace platform
