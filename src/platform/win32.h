// The Windows calls that the seam's Windows backend makes (platform/windows/).
//
// On Windows this is the system's own <windows.h>. Everywhere else it declares our own
// functions, with the types and constants of platform/system_names.h, which the in-memory fake
// of tests/win32_fake implements so that the backend's branches run on Linux. Each declaration
// carries the contract this program relies on, not the whole Windows manual.
//
// Every call that takes a path is given an absolute "\\?\" path ("\\?\UNC\server\share\..."
// for a share), which the system takes literally: no '/' becomes '\', no "." or ".." is
// resolved, a trailing dot or space stays part of its name, and the length may reach 32,767
// units (ERROR_FILENAME_EXCED_RANGE past that). A path without that prefix is resolved as Win32
// resolves it, and one of 260 units (the system's MAX_PATH) or more is refused there.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else  // POSIX

#include "platform/system_names.h"

// ---- Console and process -------------------------------------------------------------------
// STD_OUTPUT_HANDLE gives descriptor 1, STD_ERROR_HANDLE descriptor 2, or INVALID_HANDLE_VALUE
// when that descriptor is not open.
HANDLE GetStdHandle(DWORD which);
// The Win32 code that the last failing call of this layer set on this thread.
DWORD GetLastError(void);
void SetLastError(DWORD code);
// Bit 31 clear: an NT-based system (the 95 family is never reported here).
DWORD GetVersion(void);
// 0x0411 when the locale (LC_ALL, else LC_MESSAGES, else LANG) begins with "ja", else 0x0409.
LANGID GetSystemDefaultLangID(void);

// ---- Code pages ----------------------------------------------------------------------------
// The process's ANSI code page: always CP_UTF8 here.
UINT GetACP(void);
// Whether `byte` begins a double-byte character in `codePage`: FALSE for CP_UTF8 and CP_ACP.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
// LOCALE_IDEFAULTANSICODEPAGE of LOCALE_SYSTEM_DEFAULT only: "65001", the characters with the
// NUL (needed, for capacity 0; 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int capacity);

// ---- Interrupts ----------------------------------------------------------------------------
// Adds (or removes) a routine run at SIGINT as CTRL_C_EVENT, at SIGTERM and SIGHUP as
// CTRL_CLOSE_EVENT; the process then ends.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);

// ---- Console output ------------------------------------------------------------------------
// Succeeds, with the handle's input or output mode in `*mode`, only when `handle` is a console;
// on a file, a pipe or the NUL device it fails (ERROR_INVALID_HANDLE).
BOOL GetConsoleMode(HANDLE handle, LPDWORD mode);
// Shows `count` UTF-16 units on the console `console`, whatever its code page, and sets
// `*written` to the units taken; FALSE on failure. The program hands over whole characters
// only: a surrogate pair is never split between two calls.
BOOL WriteConsoleW(HANDLE console, const void* units, DWORD count, LPDWORD written,
                   LPVOID reserved);

// ---- Privileges ----------------------------------------------------------------------------
// A pseudo-handle of this process, never closed.
HANDLE GetCurrentProcess(void);
// The process's access token, for TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY here; CloseHandle ends it.
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// The local identifier of the privilege `name` ("SeBackupPrivilege"); `system` null.
BOOL LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, LUID* luid);
// Enables (SE_PRIVILEGE_ENABLED) the privileges `state` names. TRUE even where the token holds
// only some of them: the last error is then ERROR_NOT_ALL_ASSIGNED (else ERROR_SUCCESS), and
// those it does not hold stay absent. `disableAll` FALSE; no previous state asked for.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD size,
                           TOKEN_PRIVILEGES* previous, PDWORD previousSize);

// ---- Threads and synchronisation -----------------------------------------------------------
// Runs start(parameter) on a new thread (stack size 0, flags 0); null on failure. CloseHandle of
// a thread that still runs lets it run on.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
// INFINITE only: WAIT_OBJECT_0 once the thread has ended (at once if it has), else WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
void InitializeSRWLock(PSRWLOCK lock);
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);
void InitializeConditionVariable(PCONDITION_VARIABLE condition);
// INFINITE and flags 0 only; may return without a wake, as on Windows (callers loop).
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds,
                               ULONG flags);
void WakeConditionVariable(PCONDITION_VARIABLE condition);
void WakeAllConditionVariable(PCONDITION_VARIABLE condition);
// Atomic, with a full barrier: the incremented value; the value before the addition.
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedExchangeAdd(LONG volatile* value, LONG addend);

// ---- Paths ---------------------------------------------------------------------------------
// The absolute form of `path`, resolved against the current directory (the process never
// changes it): '/' becomes '\', "." and ".." and repeated separators go, a last name loses its
// trailing dots and spaces; "\\?\" paths come back as they are. Returns the units written
// without the NUL, or, when `size` is too small, the units needed with it; 0 on failure.
DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);

// ---- Files ---------------------------------------------------------------------------------
// Opens a file, a directory (with FILE_FLAG_BACKUP_SEMANTICS) or a reparse point itself (with
// FILE_FLAG_OPEN_REPARSE_POINT); "F:NAME:$DATA" opens the named stream NAME of the existing F,
// never creating F. CREATE_NEW fails with ERROR_FILE_EXISTS on an existing file or stream,
// CREATE_ALWAYS empties an existing one (and then leaves ERROR_ALREADY_EXISTS) or creates it,
// OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS on an existing one, OPEN_EXISTING fails with
// ERROR_FILE_NOT_FOUND. Share modes are enforced between open handles (ERROR_SHARING_VIOLATION).
// CREATE_ALWAYS over a hidden or system file must name those attributes. INVALID_HANDLE_VALUE
// on failure.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to `count` bytes; 0 bytes read at the end of the file. FALSE on error.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// Moves the file pointer of a file open for reading; only FILE_BEGIN is used. FALSE on error.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                      DWORD moveMethod);
// Writes all `count` bytes unless a real error occurs: FALSE then, `*bytesWritten` what reached
// the file.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
// Closes a handle of a file or stream; FALSE for an invalid one.
BOOL CloseHandle(HANDLE handle);
// Attributes, times, size, link count and identity of the open entry.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
// Whether the names in an open directory compare with case: `FileCaseSensitiveInfo` only, into
// a FILE_CASE_SENSITIVE_INFO whose Flags hold FILE_CS_FLAG_CASE_SENSITIVE_DIR for a directory
// that compares with case. Before Windows 10 1803, and on file systems without the flag, it
// fails (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED...).
struct FILE_CASE_SENSITIVE_INFO {
    ULONG Flags;
};
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                  DWORD size);
// The flags of the volume that holds the open entry, in `*flags`; every other output is left
// alone and may be null. FILE_NAMED_STREAMS where the volume keeps named streams.
BOOL GetVolumeInformationByHandleW(HANDLE file, WCHAR* volumeName, DWORD volumeNameSize,
                                   LPDWORD serialNumber, LPDWORD maximumComponentLength,
                                   LPDWORD flags, WCHAR* fileSystemName,
                                   DWORD fileSystemNameSize);
// Sets the times that are given (non-null); only the last-write time is ever passed. The handle
// needs GENERIC_WRITE or FILE_WRITE_ATTRIBUTES.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
// Removes a file (not a directory), or on "F:NAME:$DATA" that stream of F. FALSE with
// ERROR_FILE_NOT_FOUND when it is missing, ERROR_SHARING_VIOLATION while an open of it does not
// share deletion.
BOOL DeleteFileW(LPCWSTR path);
// The attribute word of the entry itself, as its find data gives it; INVALID_FILE_ATTRIBUTES
// with the last error set on failure.
DWORD GetFileAttributesW(LPCWSTR path);
// Sets the settable attribute bits (FILE_ATTRIBUTE_NORMAL alone clears them).
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr): the replacement takes the
// replaced file's name, keeping its attributes and security. ERROR_FILE_NOT_FOUND when
// `replaced` is missing.
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                  LPVOID exclude, LPVOID reserved);
// Copies the data and every named stream; fails on an existing target when failIfExists.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
// Succeeds when the file reads as plain data; fails on data that cannot be decrypted.
BOOL DecryptFileW(LPCWSTR path, DWORD reserved);
// Renames `from` to `to`; with MOVEFILE_REPLACE_EXISTING an existing `to` is replaced.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// FileRenameInfo renames the open entry; the handle needs DELETE access and every other open of
// it must share deletion. On a named stream's handle the new name is another stream name of the
// same file (":NAME:$DATA"); with ReplaceIfExists FALSE an existing stream of that name fails it
// with ERROR_ALREADY_EXISTS, and NTFS refuses to replace a stream that is not empty
// (ERROR_INVALID_PARAMETER) even with TRUE. The handle stays open on the renamed stream.
// FileDispositionInfo with DeleteFile TRUE marks the open entry (a file or a named stream) to be
// removed when its last handle closes; the handle needs DELETE access.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                DWORD size);

// ---- Directory listings --------------------------------------------------------------------
// `pattern` is a directory path and a last component. A last component that names an existing
// entry is that entry alone; otherwise '*' and '?' are wildcards and nothing else is. "." and
// ".." are listed as Windows lists them. Only FindExInfoBasic is asked for: the names come as
// they are, in UTF-16 (a lone surrogate included), without a short name.
// FindExSearchLimitToDirectories is a hint: callers still test the bit. INVALID_HANDLE_VALUE
// when nothing can be listed (ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND
// for a missing directory).
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS operation, LPVOID filter, DWORD flags);
// The next matching entry; FALSE with ERROR_NO_MORE_FILES at the end of the listing.
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
// Closes a listing of FindFirstFileExW or of FindFirstStreamW.
BOOL FindClose(HANDLE search);

// ---- Stream listings -----------------------------------------------------------------------
enum STREAM_INFO_LEVELS { FindStreamInfoStandard };
struct WIN32_FIND_STREAM_DATA {
    int64_t StreamSize;
    WCHAR cStreamName[MAX_PATH + 36];  // "::$DATA" or ":NAME:$DATA", with its NUL
};
// The streams of the entry itself without reading a value: "::$DATA" first for a file, then
// each named stream as ":NAME:$DATA". INVALID_HANDLE_VALUE with ERROR_HANDLE_EOF when it has
// none, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it does not exist. FindClose ends
// the listing.
HANDLE FindFirstStreamW(LPCWSTR path, STREAM_INFO_LEVELS level, LPVOID data, DWORD flags);
// The next stream; FALSE with ERROR_HANDLE_EOF after the last.
BOOL FindNextStreamW(HANDLE search, LPVOID data);

// ---- Text ----------------------------------------------------------------------------------
// Decodes `count` bytes (-1: up to and including the NUL) of UTF-8 (CP_ACP is UTF-8 too). With
// MB_ERR_INVALID_CHARS a sequence that is not UTF-8 fails the call with
// ERROR_NO_UNICODE_TRANSLATION; without it, it becomes U+FFFD. With `capacity` 0 returns the
// units needed; returns 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int count, WCHAR* wide,
                        int capacity);
// The reverse (no default character, no report of one: UTF-8 takes neither). With
// WC_ERR_INVALID_CHARS a lone surrogate fails the call with ERROR_NO_UNICODE_TRANSLATION;
// without it, it becomes U+FFFD. Counts and capacity as for MultiByteToWideChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int count, LPSTR bytes,
                        int capacity, LPCSTR defaultChar, LPBOOL usedDefault);

// ---- Backup interface ----------------------------------------------------------------------
// Walks the entry's streams (security, main data, extended attributes, named streams, reparse
// data, object id) as a WIN32_STREAM_ID header, then the name, then the data, in the pieces
// asked for. 0 bytes read: no more streams (or the end of the current part). With abort TRUE
// it releases `*context`. The main data is never read.
BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD count, LPDWORD bytesRead, BOOL abort,
                BOOL processSecurity, LPVOID* context);
// Skips up to the given number of bytes of the current stream's data, never into the next
// stream's header. FALSE when the stream had fewer bytes left (it is then skipped whole).
BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                LPDWORD highSeeked, LPVOID* context);

#endif  // POSIX

#include "platform/path_rules.h"
