// The file handle, and what the file calls share inside the layer: the plain open behind
// CreateFileA and CreateFileW, and the facts and descriptor of an open entry.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/posix/entry_facts.h"
#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace posix {

// An open entry: a regular file, a directory, or (O_PATH) a link or special file itself.
struct FileHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::File;
    FileHandle() : Handle(KIND) { shortPath[0] = '\0'; }
    ~FileHandle() override;
    // The dumper opens and closes one entry after the other: each thread keeps the memory of the
    // handle it released last for its next open, so most opens allocate nothing.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);
    // The path as opened (bytes), for the calls that work by name.
    const char* path() const override { return longPath.empty() ? shortPath : longPath.c_str(); }
    void setPath(const char* openedPath);

    int fd = -1;
    // The path itself: in the handle when it is shorter than SHORT_PATH_BYTES, as nearly every
    // one is, so that an open allocates nothing for it; else on the heap.
    static constexpr size_t SHORT_PATH_BYTES = 512;
    char shortPath[SHORT_PATH_BYTES];
    std::string longPath;
    bool pathOnly = false;      // no data can be read or written through the handle
    bool canRead = false;       // data can be read through `fd` (see `opensOnRead`)
    bool canWrite = false;      // data can be written through `fd`
    bool followedLink = false;  // the open followed a final symbolic link
    bool isPipeOrSocket = false;  // a write may raise SIGPIPE

    // Opened for the entry itself (its facts, streams and times, not its data): the facts its
    // one examination found, reported by GetFileInformationByHandle and BackupRead for as long
    // as nothing changes them through the handle (SetFileTime clears `factsKnown`, and the next
    // call reads them anew). Such a handle has no descriptor (`fd` -1) until data is read
    // through it (`opensOnRead`); that open must then find the same entry (st_dev, st_ino).
    EntryFacts facts;
    bool factsKnown = false;
    bool opensOnRead = false;

    // A file made by CREATE_NEW for writing gathers consecutive writes into `pending` and hands
    // them to the kernel in large pieces (at most WRITE_GATHER_BYTES, and at every call that
    // must see the file as written: the close, reads, times, information). A flush that fails
    // is `writeFailure`, the result of every later write and of the close.
    bool gathersWrites = false;
    std::string pending;
    DWORD writeFailure = ERROR_SUCCESS;
};

// The most that a file handle keeps of its writes before it hands them to the kernel.
constexpr size_t WRITE_GATHER_BYTES = 64 * 1024;

// Hands what `h` gathered to the kernel. False with the last error set when it fails (it is
// then `h->writeFailure` too).
bool flushWrites(FileHandle* h);

// CreateFileA without its fault hook: opens or creates `path` as CreateFileA's contract says.
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

// The descriptor through which data of `h` is read: its own, or for an entry open the one
// opened now, of the very entry examined at the open. False with the last error set
// (ERROR_SHARING_VIOLATION when another entry has taken the name since).
bool descriptorForReading(FileHandle* h);

// The facts of the entry open as `h`: those an entry open kept, while still current, else read
// anew (through the descriptor when there is one). False with the last error set.
bool factsOfHandle(FileHandle* h, EntryFacts* facts);

}  // namespace posix
