// How names compare in a directory on Windows. Since Windows 10 1803 a directory of NTFS may
// compare its entries' names with case, which its case-sensitive flag tells; everywhere the
// query is not supported (an older Windows, FAT, exFAT, a share) names compare without case, as
// NTFS and FAT compare them. A file's named streams go with its directory's answer.
#include "platform/windows/system_path.h"
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

// FILE_CS_FLAG_CASE_SENSITIVE_DIR, which not every header set names.
constexpr ULONG CASE_SENSITIVE_DIRECTORY_FLAG = 0x00000001;

bool comparesWithCase(const char* directory) {
    SystemPath wide;
    if (!wide.set(directory)) return false;
    // Reading the flag needs no more than the right to read attributes, which a directory
    // whose listing is denied may still grant.
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_CASE_SENSITIVE_INFO info{};
    bool known =
        GetFileInformationByHandleEx(handle, FileCaseSensitiveInfo, &info, sizeof info) != 0;
    CloseHandle(handle);
    return known && (info.Flags & CASE_SENSITIVE_DIRECTORY_FLAG) != 0;
}

}  // namespace

NameCase Win32FileSystem::nameCase(const char* directory) {
    bool withoutCase = directory == nullptr || !comparesWithCase(directory);
    return NameCase{withoutCase, withoutCase};
}

}  // namespace platform
