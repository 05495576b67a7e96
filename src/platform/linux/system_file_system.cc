// The backend of this build: the Linux system calls.
#include "platform/linux/linux_file_system.h"

namespace platform {

FileSystem& systemFileSystem() { return linuxFileSystem(); }

}  // namespace platform
