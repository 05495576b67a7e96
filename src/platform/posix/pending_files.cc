// TEMPORARY: placeholders until the file, console and text calls are written. Every call fails.
#include "platform/win32.h"

namespace { DWORD lastError = 0; }
HANDLE GetStdHandle(DWORD) { return INVALID_HANDLE_VALUE; }
DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
DWORD GetVersion(void) { return 0; }
LANGID GetSystemDefaultLangID(void) { return 0x0409; }
HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { return INVALID_HANDLE_VALUE; }
HANDLE CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { return INVALID_HANDLE_VALUE; }
BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return FALSE; }
BOOL WriteFile(HANDLE, const void*, DWORD, LPDWORD, LPOVERLAPPED) { return FALSE; }
BOOL CloseHandle(HANDLE) { return FALSE; }
BOOL GetFileInformationByHandle(HANDLE, BY_HANDLE_FILE_INFORMATION*) { return FALSE; }
BOOL SetFileTime(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) { return FALSE; }
BOOL DeleteFileA(LPCSTR) { return FALSE; }
BOOL CopyFileA(LPCSTR, LPCSTR, BOOL) { return FALSE; }
UINT GetTempFileNameA(LPCSTR, LPCSTR, UINT, LPSTR) { return 0; }
BOOL DecryptFileA(LPCSTR, DWORD) { return FALSE; }
BOOL MoveFileExA(LPCSTR, LPCSTR, DWORD) { return FALSE; }
int MultiByteToWideChar(UINT, DWORD, LPCSTR, int, WCHAR*, int) { return 0; }
