// How names compare in a directory on Linux. Extended attributes' names compare byte for byte
// everywhere; entries' names compare without case in an ext4 or f2fs directory with the casefold
// flag, on vfat and exfat, and on an ntfs-3g volume mounted to ignore case.
#pragma once

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

NameCase nameCaseOf(const char* directory);

}  // namespace linuxfs
}  // namespace platform
