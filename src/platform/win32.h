// The Windows calls that the seam's Windows backend makes (platform/windows/).
//
// On Windows this is the system's own <windows.h>. Everywhere else it declares our own
// functions, implemented over POSIX and Linux calls in platform/posix/, with the types and
// constants of platform/system_names.h. Each declaration carries the contract this program
// relies on, not the whole Windows manual.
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
// The console's output code page: CP_UTF8; setting it changes nothing and succeeds (a Linux
// terminal reads UTF-8).
UINT GetConsoleOutputCP(void);
BOOL SetConsoleOutputCP(UINT codePage);
// Whether `byte` begins a double-byte character in `codePage`: FALSE for CP_UTF8 and CP_ACP.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
// LOCALE_IDEFAULTANSICODEPAGE of LOCALE_SYSTEM_DEFAULT only: "65001", the characters with the
// NUL (needed, for capacity 0; 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int capacity);

// ---- Interrupts ----------------------------------------------------------------------------
// Adds (or removes) a routine run at SIGINT as CTRL_C_EVENT, at SIGTERM and SIGHUP as
// CTRL_CLOSE_EVENT, in signal context (it may call only DeleteFileA, SetConsoleOutputCP and
// Get/SetLastError); the process then ends by the signal. A signal ignored stays ignored.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);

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

// ---- Files ---------------------------------------------------------------------------------
// Opens an ordinary file, a directory (with FILE_FLAG_BACKUP_SEMANTICS) or a symbolic link itself
// (with FILE_FLAG_OPEN_REPARSE_POINT); special files are opened in a way that never blocks.
// CREATE_NEW fails with ERROR_FILE_EXISTS on an existing name, CREATE_ALWAYS empties or creates,
// OPEN_EXISTING fails with ERROR_FILE_NOT_FOUND. A CREATE_NEW or OPEN_EXISTING open of a regular
// file's data whose share mode leaves out both reading and writing (0, or FILE_SHARE_DELETE
// alone) holds an exclusive flock on it while the handle is open: such an open fails with ERROR_SHARING_VIOLATION while
// another open holds one, and a file CREATE_NEW makes so is created 0600 (the umask applies) and
// fails the same way when another program removed it before the lock was taken. Other share
// modes are accepted and not enforced. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// The same for a UTF-16 path (lone surrogates U+DC80.. back to raw bytes). "F:NAME:$DATA" is the
// stream user.NAME of the existing F (the longest F that exists; never created, never through a
// link; F missing: ERROR_FILE_NOT_FOUND). GENERIC_WRITE: the value is set whole at the close
// (never before it; a failed close leaves the stream as it was). CREATE_ALWAYS and OPEN_ALWAYS
// whether it exists or not (OPEN_ALWAYS on an existing one leaves ERROR_ALREADY_EXISTS, as on
// Windows; CREATE_ALWAYS does not tell, since it creates nothing at the open), OPEN_EXISTING
// needs it, CREATE_NEW refuses it (ERROR_FILE_EXISTS); OPEN_* keep the old bytes past those
// written. GENERIC_READ with OPEN_EXISTING reads the stream when F has it, else the entry of
// that very name when one exists.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// DeleteFileA for a UTF-16 path; on "F:NAME:$DATA" removes that stream of F (its attribute),
// ERROR_FILE_NOT_FOUND when F or the stream does not exist.
BOOL DeleteFileW(LPCWSTR path);
// Reads up to `count` bytes; 0 bytes read at the end of the file. FALSE on error.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// Moves the file pointer of a file open for reading; only FILE_BEGIN is used. FALSE on error.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                      DWORD moveMethod);
// Writes all `count` bytes unless a real error occurs: FALSE then, `*bytesWritten` what reached
// the file. A CREATE_NEW file gathers writes up to 64 KiB (handed over at the latest by the
// close; a failure shows at a later write or the close). A stream keeps them for its close; past
// 64 KiB a write fails with ERROR_FILE_TOO_LARGE, and after a failed write the close sets nothing.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
// Closes any handle; FALSE for an invalid one. A stream opened for writing is set here whole (empty
// if nothing was written): FALSE with the mapped error (ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE,
// ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND...) when it cannot be, the old value then kept.
BOOL CloseHandle(HANDLE handle);
// Attributes, times, size, link count and identity of the open entry; never follows a link.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
// Whether the names in an open directory compare with case: `FileCaseSensitiveInfo` only, into
// a FILE_CASE_SENSITIVE_INFO whose Flags hold FILE_CS_FLAG_CASE_SENSITIVE_DIR for a directory
// that compares with case. Before Windows 10 1803, and on file systems without the flag, it
// fails (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED...).
enum FILE_INFO_BY_HANDLE_CLASS { FileCaseSensitiveInfo = 23 };
struct FILE_CASE_SENSITIVE_INFO {
    ULONG Flags;
};
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                  DWORD size);
// The flags of the volume that holds the open entry, in `*flags`; every other output is left
// alone and may be null. FILE_NAMED_STREAMS is set unless the file system there refuses user
// extended attributes (a look-up of a user.* name fails with ENOTSUP or EOPNOTSUPP).
BOOL GetVolumeInformationByHandleW(HANDLE file, WCHAR* volumeName, DWORD volumeNameSize,
                                   LPDWORD serialNumber, LPDWORD maximumComponentLength,
                                   LPDWORD flags, WCHAR* fileSystemName,
                                   DWORD fileSystemNameSize);
// Sets the times that are given (non-null); only the last-write time is ever passed. Leaves the
// access time as it is and never follows a final symbolic link.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
// Removes a file (not a directory). FALSE with ERROR_FILE_NOT_FOUND when it is missing. Safe in
// a console control routine (async-signal-safe).
BOOL DeleteFileA(LPCSTR path);
// The attribute word of the entry itself, as its find data gives it (a final symbolic link is
// never followed); INVALID_FILE_ATTRIBUTES with the last error set on failure.
DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// Only FILE_ATTRIBUTE_READONLY counts: the owner's write permission, cleared or set; FALSE with
// ERROR_ACCESS_DENIED unless the process owns the entry or is root. A link is left alone (TRUE).
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// ReplaceFileA(replaced, replacement, nullptr, 0, nullptr, nullptr): the rename, the result
// keeping the replaced file's owner and group (where allowed) and its mode, no wider than the
// replacement's own. ERROR_FILE_NOT_FOUND
// when `replaced` is missing (then MoveFileExA). A link under either name is renamed itself.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                  LPVOID exclude, LPVOID reserved);
// Copies the data and every named stream; fails on an existing target when failIfExists.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
// Creates the new empty file dir/PREFIXXXXX.TMP (hex, first free number), writes its path to
// `out` (MAX_PATH bytes) and returns the number; 0 on failure. `unique` must be 0.
UINT GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR out);
// Succeeds when the file reads as plain data; fails on data that cannot be decrypted.
BOOL DecryptFileA(LPCSTR path, DWORD reserved);
// Renames `from` to `to`; with MOVEFILE_REPLACE_EXISTING an existing `to` is replaced atomically
// (a symbolic link named `to` is replaced itself, never written through).
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// ---- Directory listings --------------------------------------------------------------------
// `pattern` is a directory path and a last component. A last component that names an existing
// entry is that entry alone; otherwise '*' and '?' are wildcards and nothing else is. "." and
// ".." are listed as Windows lists them. INVALID_HANDLE_VALUE when nothing can be listed
// (ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND for a missing directory).
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// FindFirstFileA. FindExSearchLimitToDirectories (a hint, as on Windows: callers still test the
// bit) leaves out of a wildcard listing what the directory's entry types say is no directory,
// unexamined, and "dir/*" right after a whole listing of that directory replays that listing.
HANDLE FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS operation, LPVOID filter, DWORD flags);
// The next matching entry; FALSE with ERROR_NO_MORE_FILES at the end of the listing.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
// Closes a listing of FindFirstFileA/ExA or of FindFirstStreamW.
BOOL FindClose(HANDLE search);

// ---- Stream listings -----------------------------------------------------------------------
enum STREAM_INFO_LEVELS { FindStreamInfoStandard };
struct WIN32_FIND_STREAM_DATA {
    int64_t StreamSize;
    WCHAR cStreamName[MAX_PATH + 36];  // "::$DATA" or ":NAME:$DATA", with its NUL
};
// The streams of the entry itself (a final link is never followed), without reading a value:
// "::$DATA" first for a regular file (StreamSize its size), then each user.NAME attribute as
// ":NAME:$DATA" (StreamSize 0: here a size would cost a call per stream). INVALID_HANDLE_VALUE
// with ERROR_HANDLE_EOF when it has none, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it
// does not exist. FindClose ends the listing.
HANDLE FindFirstStreamW(LPCWSTR path, STREAM_INFO_LEVELS level, LPVOID data, DWORD flags);
// The next stream; FALSE with ERROR_HANDLE_EOF after the last.
BOOL FindNextStreamW(HANDLE search, LPVOID data);

// ---- Text ----------------------------------------------------------------------------------
// Decodes `count` bytes (-1: up to and including the NUL) of UTF-8; every byte that is not part
// of a valid sequence becomes U+DC80 + byte, so any byte string round-trips. With `capacity` 0
// returns the units needed; returns 0 with ERROR_INSUFFICIENT_BUFFER when they do not fit.
// CP_ACP and CP_UTF8 are the same code page here.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int count, WCHAR* wide,
                        int capacity);
// The reverse, for CP_ACP or CP_UTF8 (flags 0, no default character; *usedDefault FALSE): a lone
// U+DC80..U+DCFF back to its byte. Counts and capacity as for MultiByteToWideChar.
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
