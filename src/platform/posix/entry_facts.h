// What the layer knows of one directory entry: its lstat, its Windows attribute word and times.
// Shared by GetFileInformationByHandle, the directory listings and the backup interface, so an
// entry reads the same through each of them.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/win32.h"

namespace posix {

struct EntryFacts {
    struct stat st {};
    DWORD attributes = 0;   // FILE_ATTRIBUTE_* as documented in win32.h's mapping
    bool onNtfs3g = false;  // the entry lives on a volume mounted through ntfs-3g
    struct timespec created {};  // the birth time where the file system keeps one, else mtime
};

// Reads the facts of `path` itself (never following a final symbolic link). False with the last
// error set when the entry cannot be examined.
bool readEntryFacts(const char* path, EntryFacts* facts);

// The facts of the entry open as `fd` (a statx of the descriptor itself, so O_PATH descriptors of
// links and special files work too). `path` is the name it was opened by: its base name decides
// the hidden bit, and on ntfs-3g the attribute word is read through it (`followedLink`: whether
// that open followed a final symbolic link). False with the last error set on failure.
bool readEntryFactsOfDescriptor(int fd, const char* path, bool followedLink, EntryFacts* facts);

// The last component of `path` (trailing '/' ignored); "" for "/" or an empty path.
std::string baseNameOf(const char* path);

// True when `st_dev` is a volume mounted through ntfs-3g (probed once per device).
bool deviceIsNtfs3g(dev_t device, const char* pathOnDevice);

// Windows file time of a POSIX time: 100 ns units since 1601-01-01.
FILETIME fileTimeFromTimespec(const struct timespec& ts);
struct timespec timespecFromFileTime(const FILETIME& ft);

}  // namespace posix
