// The names of the Windows types and constants that the program's data is defined in: the
// attribute words, stream kinds and error codes a dump and the console show. On Windows they
// are the system's own; elsewhere this header defines them with the same values. It declares no
// call: the core reaches the system through platform/file_system.h alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else  // POSIX

#include <pthread.h>

// ---- Types ---------------------------------------------------------------------------------
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t ULONG;
typedef uint16_t LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef size_t SIZE_T;
typedef char16_t WCHAR;  // a UTF-16 code unit, as on Windows
typedef void* HANDLE;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
// Only the 64-bit view of a LARGE_INTEGER is ever used.
typedef union LARGE_INTEGER_ {
    int64_t QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef BOOL* LPBOOL;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef struct SECURITY_ATTRIBUTES_ SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;  // never used
typedef struct OVERLAPPED_ OVERLAPPED, *LPOVERLAPPED;                             // never used

// The calling convention of callbacks on Windows; nothing here.
#define WINAPI

// A console control handler and a thread's start routine.
typedef BOOL (*PHANDLER_ROUTINE)(DWORD ctrlType);
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// A lock and a condition variable, initialised statically with SRWLOCK_INIT and
// CONDITION_VARIABLE_INIT or by InitializeSRWLock / InitializeConditionVariable.
struct SRWLOCK {
    pthread_mutex_t mutex;
};
typedef SRWLOCK* PSRWLOCK;
struct CONDITION_VARIABLE {
    pthread_cond_t cond;
};
typedef CONDITION_VARIABLE* PCONDITION_VARIABLE;
#define SRWLOCK_INIT \
    { PTHREAD_MUTEX_INITIALIZER }
#define CONDITION_VARIABLE_INIT \
    { PTHREAD_COND_INITIALIZER }

#define TRUE 1
#define FALSE 0

// Longest path a buffer holds, with its terminating NUL (PATH_MAX on Linux).
#define MAX_PATH 4096

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// A listed entry. An NTFS name holds at most 255 UTF-16 units; the short name is never asked
// for (FindExInfoBasic) and stays empty.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;  // the reparse tag when FILE_ATTRIBUTE_REPARSE_POINT is set
    DWORD dwReserved1;
    WCHAR cFileName[260];
    WCHAR cAlternateFileName[14];
};

// What SetFileInformationByHandle is given: only a rename and a removal are ever asked for.
enum FILE_INFO_BY_HANDLE_CLASS {
    FileRenameInfo = 3,
    FileDispositionInfo = 4,
    FileCaseSensitiveInfo = 23,
};
// A rename of the open entry. For a named stream FileName is the stream's new name alone,
// ":NAME:$DATA", FileNameLength its length in bytes (without a NUL) and RootDirectory null;
// the name's units follow the structure in one buffer.
struct FILE_RENAME_INFO {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[1];
};
// Marks the open entry to be removed when its last handle closes.
struct FILE_DISPOSITION_INFO {
    BOOLEAN DeleteFile;
};

// A privilege of the process's access token, and the new state given to AdjustTokenPrivileges.
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
typedef HANDLE* PHANDLE;

// What FindFirstFileExW is asked for.
enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch, FindExSearchLimitToDirectories };
#define FIND_FIRST_EX_LARGE_FETCH 0x2u

// ---- Constants -----------------------------------------------------------------------------
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define READ_CONTROL 0x00020000u
#define DELETE 0x00010000u
#define FILE_READ_ATTRIBUTES 0x00000080u
#define FILE_WRITE_ATTRIBUTES 0x00000100u

#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u  // named streams only

#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

// A volume flag of GetVolumeInformationByHandleW: the volume keeps named streams.
#define FILE_NAMED_STREAMS 0x00040000u

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_SYSTEM 0x4u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0u
#define FILE_ATTRIBUTE_TEMPORARY 0x100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define FILE_ATTRIBUTE_COMPRESSED 0x800u
#define FILE_ATTRIBUTE_OFFLINE 0x1000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x2000u
#define FILE_ATTRIBUTE_ENCRYPTED 0x4000u

#define IO_REPARSE_TAG_LX_SYMLINK 0xA000001Du
// A tag whose reparse point stands for another name: a link, a junction, a mount point.
#define IsReparseTagNameSurrogate(tag) (((tag)&0x20000000u) != 0)

#define BACKUP_DATA 1u
#define BACKUP_EA_DATA 2u
#define BACKUP_SECURITY_DATA 3u
#define BACKUP_ALTERNATE_DATA 4u
#define BACKUP_LINK 5u
#define BACKUP_PROPERTY_DATA 6u
#define BACKUP_OBJECT_ID 7u
#define BACKUP_REPARSE_DATA 8u
#define BACKUP_SPARSE_BLOCK 9u

#define STREAM_MODIFIED_WHEN_READ 0x1u
#define STREAM_CONTAINS_SECURITY 0x2u

#define TOKEN_QUERY 0x0008u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define SE_PRIVILEGE_ENABLED 0x00000002u

#define CP_ACP 0u
#define CP_UTF8 65001u
// A conversion that meets what does not convert fails with ERROR_NO_UNICODE_TRANSLATION.
#define MB_ERR_INVALID_CHARS 0x8u
#define WC_ERR_INVALID_CHARS 0x80u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004u

#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define MOVEFILE_REPLACE_EXISTING 0x1u

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_SEEK 25u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_CALL_NOT_IMPLEMENTED 120u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_NOT_ALL_ASSIGNED 1300u
#define ERROR_CANT_ACCESS_FILE 1920u
#define ERROR_ENCRYPTION_FAILED 6000u
#define ERROR_DECRYPTION_FAILED 6001u

#endif  // POSIX
