// The fake's query of a directory's case-sensitive flag.
#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace win32fake {

void setCaseSensitive(const std::string& directory, bool caseSensitive) {
    nodeAt(directory)->caseSensitive = caseSensitive;
}

}  // namespace win32fake

// Only the class of the case-sensitive flag, of a directory, as Windows 10 1803 answers it.
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                  DWORD size) {
    if (DWORD error = enterCall("GetFileInformationByHandleEx")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (infoClass != FileCaseSensitiveInfo || size < sizeof(FILE_CASE_SENSITIVE_INFO) ||
        !handle->node->directory) {
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    }
    static_cast<FILE_CASE_SENSITIVE_INFO*>(info)->Flags = handle->node->caseSensitive ? 1u : 0u;
    return TRUE;
}
