// What a HANDLE of the POSIX layer points at: one object per kind of handle, each with only the
// state its calls need. The layer allocates it at the open and frees it at CloseHandle (FindClose
// for a search); standard output is one object for the whole process.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace posix {

enum class HandleKind {
    Console,  // standard output (ConsoleHandle, system.cc)
    File,     // a regular file, a directory, a link or special file itself (FileHandle, files.h)
    Stream,   // a named stream of a file (StreamHandle, streams.h)
    Search,   // a directory listing of FindFirstFileA (SearchHandle, find.cc)
    StreamSearch,  // a listing of FindFirstStreamW (StreamSearchHandle, stream_find.cc)
    Thread,   // a thread of CreateThread (ThreadHandle, threads.cc)
};

struct Handle {
    explicit Handle(HandleKind k) : kind(k) {}
    virtual ~Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The path the handle was opened by, for the fault hooks; null when it has none.
    virtual const char* path() const { return nullptr; }

    const HandleKind kind;
};

// Standard output (descriptor 1) or standard error (2), never closed by CloseHandle. Whether a
// write may raise SIGPIPE (a pipe or socket) is looked at by each GetStdHandle; threads share the
// object.
struct ConsoleHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::Console;
    explicit ConsoleHandle(int descriptor) : Handle(KIND), fd(descriptor) {}
    const char* path() const override {
        return fd == 2 ? "<standard error>" : "<standard output>";
    }
    const int fd;
    std::atomic<bool> isPipeOrSocket{true};
};

// The handle of kind T behind a HANDLE; null for any other kind, INVALID_HANDLE_VALUE and null.
template <typename T>
T* handleAs(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    Handle* handle = static_cast<Handle*>(h);
    return handle->kind == T::KIND ? static_cast<T*>(handle) : nullptr;
}

inline Handle* handleFrom(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<Handle*>(h);
}

// FindClose of a stream listing (stream_find.cc); false for any other handle.
bool closeStreamSearch(HANDLE handle);

// CloseHandle of a thread handle (threads.cc).
bool closeThread(Handle* handle);

}  // namespace posix
