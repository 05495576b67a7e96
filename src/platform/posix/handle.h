// What a HANDLE of the POSIX layer points at. Every handle is one of these objects; the layer
// allocates it at open and frees it at CloseHandle / FindClose.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/posix/entry_facts.h"
#include "platform/win32.h"

namespace posix {

enum class HandleKind {
    Console,  // descriptor 1 of GetStdHandle; never closed by CloseHandle
    File,     // an open descriptor: a regular file, a directory, or (O_PATH) a link or special file
    Stream,   // a named stream of the file `path` (a StreamHandle, streams.h)
    Search,   // a directory listing of FindFirstFileA
    Thread,   // a thread of CreateThread (a ThreadHandle)
};

struct Handle {
    HandleKind kind = HandleKind::File;
    int fd = -1;       // File, Console: the descriptor; Stream, Search: -1
    bool pathOnly = false;  // no data can be read or written through the handle (O_PATH, or none)
    std::string path;  // the path as opened (bytes), for the calls that work by name
    bool canRead = false;       // File: data can be read through `fd` (see `opensOnRead`)
    bool canWrite = false;      // File, Console: data can be written through `fd`
    bool followedLink = false;  // File: the open followed a final symbolic link
    bool isPipeOrSocket = false;  // File, Console: a write may raise SIGPIPE

    // File, opened for the entry itself (its facts, streams and times, not its data): the facts
    // its one examination found, reported by GetFileInformationByHandle and BackupRead for as
    // long as nothing changes them through the handle (SetFileTime clears `factsKnown`, and the
    // next call reads them anew). Such a handle has no descriptor (`fd` -1) until data is read
    // through it (`opensOnRead`); that open must then find the same entry (st_dev, st_ino).
    EntryFacts facts;
    bool factsKnown = false;
    bool opensOnRead = false;

    // Search: the open directory, the directory part of the pattern, the pattern's last
    // component, and whether that component names one entry alone (no wildcard matching).
    DIR* dir = nullptr;
    std::string directory;
    std::string namePattern;
    bool singleEntry = false;
    bool singleEntryDone = false;
    std::string entryName;  // the entry being examined, and its path (storage kept between them)
    std::string entryPath;
};

// A thread of CreateThread: joined by the first wait, detached by CloseHandle when it never was.
struct ThreadHandle : Handle {
    pthread_t thread{};
    bool joined = false;
};

// CloseHandle of a thread handle (threads.cc).
void releaseThread(Handle* handle);

// The Handle behind a HANDLE, or null for INVALID_HANDLE_VALUE and null handles.
inline Handle* handleFrom(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<Handle*>(h);
}

}  // namespace posix
