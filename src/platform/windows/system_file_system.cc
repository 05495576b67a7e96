// The backend of this build: the Win32 calls.
#include "platform/windows/win32_file_system.h"

namespace platform {

FileSystem& systemFileSystem() {
    static Win32FileSystem backend;
    return backend;
}

}  // namespace platform
