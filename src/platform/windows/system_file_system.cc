// The backend of this build: the Win32 calls.
#include "platform/windows/win32_file_system.h"

namespace platform {

// The privileges go on once, before the backend's first call.
FileSystem& systemFileSystem() {
    static Win32FileSystem backend;
    static const int privileges = enableBackupPrivileges();
    static_cast<void>(privileges);
    return backend;
}

}  // namespace platform
