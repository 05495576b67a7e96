// An in-memory stand-in for the Win32 calls that the Windows backend makes (platform/win32.h),
// with the rules Windows documents for them: names compare without case, named streams live in
// their file, share modes are enforced between open handles, the backup interface delivers
// WIN32_STREAM_ID headers. Tests build a tree of volumes, directories, files and streams with
// the functions below, run the backend over it and look at what it left.
//
// Paths are "VOLUME\dir\file"; the first part names a volume that addVolume() made ("C:", or
// "\\server\share" for a share), and a path on no volume is ERROR_PATH_NOT_FOUND. A path that
// begins "\\?\" ("\\?\UNC\server\share\..." for a share) is taken literally: only '\'
// separates, a trailing dot or space is part of its name, "", "." and ".." parts are
// ERROR_INVALID_NAME, and it may be 32,766 units long. Any other path is resolved as Win32 does
// ('/' separates too, "." and ".." are resolved, the last name loses its trailing dots and
// spaces) and is ERROR_PATH_NOT_FOUND from 260 units on. GetFullPathNameW resolves against the
// current directory (C:\ unless set). Names compare ignoring the case of ASCII and Latin-1
// letters, as NTFS's upcase table does for them.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace win32fake {

using Bytes = std::vector<uint8_t>;

// Forgets every volume, entry, handle, fault and count, and sets the defaults: no volume,
// standard output and error present, language 0x0409, an NT-family version.
void reset();

// ---- The tree ---------------------------------------------------------------------------------
// A volume whose GetVolumeInformationByHandleW flags are `flags`. Named streams exist only where
// the flags hold FILE_NAMED_STREAMS: elsewhere a stream's path is ERROR_INVALID_NAME.
void addVolume(const std::string& name, DWORD flags);
void makeDirectory(const std::string& path, DWORD attributes = 0);
void makeFile(const std::string& path, const Bytes& data = {},
              DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
// Adds (or sets) the named stream `name` (without colons or type) of an existing entry.
void putStream(const std::string& path, const std::u16string& name, const Bytes& data);
void setAttributes(const std::string& path, DWORD attributes);
void setLastWriteTime(const std::string& path, uint64_t time);
// Makes the entry a reparse point with `tag` (FILE_ATTRIBUTE_REPARSE_POINT is added).
void setReparseTag(const std::string& path, DWORD tag);
// Sets the case-sensitive flag of a directory, which FileCaseSensitiveInfo reports (the fake's
// look-ups go on comparing without case).
void setCaseSensitive(const std::string& directory, bool caseSensitive);

// What the tree holds: nothing when the entry or the stream is not there.
bool exists(const std::string& path);
std::optional<Bytes> fileData(const std::string& path);
std::optional<Bytes> streamData(const std::string& path, const std::u16string& name);
// The named streams of the entry, as they were created (their case kept), in listing order.
std::vector<std::u16string> streamNames(const std::string& path);
DWORD attributesOf(const std::string& path);
uint64_t lastWriteTimeOf(const std::string& path);
// The names in a directory, as created, in listing order.
std::vector<std::string> entriesOf(const std::string& path);

// ---- Handles and contexts ---------------------------------------------------------------------
// Handles of files, streams and searches not closed yet (standard handles excluded).
int openHandles();
// Backup contexts that BackupRead made and no aborting BackupRead released.
int liveBackupContexts();

// ---- Faults and counts ------------------------------------------------------------------------
// Makes the nth (1-based) call of `function` from now on fail with `error`; 0 fails every call.
// A failing CloseHandle still closes the handle; a failing WriteFile writes nothing.
void failCall(const std::string& function, DWORD error, int nth = 1);
// How often `function` was called since reset(); DIRECTORY_SEARCHES counts the
// FindFirstFileExW calls given the hint FindExSearchLimitToDirectories.
int callCount(const std::string& function);
constexpr char DIRECTORY_SEARCHES[] = "FindFirstFileExW limited to directories";
// Runs `action` once, at the next call of `function` from any thread, before that call does
// anything, so that a test can hold one thread inside a call while another goes on. Nothing
// else of the fake may be used from two threads at once.
void runBeforeCall(const std::string& function, std::function<void()> action);

// ---- The process ------------------------------------------------------------------------------
// Whether GetStdHandle gives a handle for standard output and error, and what was written there.
void setStandardHandles(bool present);
std::string standardOutputText();
std::string standardErrorText();
// Runs the console control routines for `event` as the system does: the last added first, until
// one returns TRUE. Returns whether one did.
bool raiseControlEvent(DWORD event);
int controlRoutines();
void setSystemLanguage(LANGID language);
// The current directory that GetFullPathNameW resolves against, e.g. "C:\\dir".
void setCurrentDirectory(const std::string& path);
void setVersion(DWORD version);
// The privileges ("SeBackupPrivilege", ...) the process's token holds, all disabled; and those
// that AdjustTokenPrivileges has enabled since.
void setHeldPrivileges(const std::vector<std::u16string>& held);
std::vector<std::u16string> enabledPrivileges();

}  // namespace win32fake
