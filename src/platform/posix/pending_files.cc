// TEMPORARY: placeholders until the file, console and text calls are written. Every call fails.
#include "platform/win32.h"

BOOL CopyFileA(LPCSTR, LPCSTR, BOOL) { return FALSE; }
UINT GetTempFileNameA(LPCSTR, LPCSTR, UINT, LPSTR) { return 0; }
BOOL DecryptFileA(LPCSTR, DWORD) { return FALSE; }
