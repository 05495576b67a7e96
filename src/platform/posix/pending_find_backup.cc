// TEMPORARY: placeholders until the listing and backup calls are written. Every call fails.
#include "platform/win32.h"

HANDLE FindFirstFileA(LPCSTR, WIN32_FIND_DATAA*) { return INVALID_HANDLE_VALUE; }
BOOL FindNextFileA(HANDLE, WIN32_FIND_DATAA*) { return FALSE; }
BOOL FindClose(HANDLE) { return FALSE; }
BOOL BackupRead(HANDLE, BYTE*, DWORD, LPDWORD, BOOL, BOOL, LPVOID*) { return FALSE; }
BOOL BackupSeek(HANDLE, DWORD, DWORD, LPDWORD, LPDWORD, LPVOID*) { return FALSE; }
