// Named streams as user extended attributes: the stream NAME of a file F is the attribute
// user.NAME of F. CreateFileW and DeleteFileW reach them; the stream handle's reads, writes and
// close land here.
#pragma once

#include <string>

#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace posix {

// A stream opened by CreateFileW. Written: the value is kept here and set whole, with one
// lsetxattr, at CloseHandle. Read: the whole value, read at the open, handed out in pieces.
struct StreamHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::Stream;
    StreamHandle() : Handle(KIND) {}
    const char* path() const override { return file.c_str(); }

    std::string file;           // the path of the file whose stream it is
    bool canRead = false;
    bool canWrite = false;
    std::string attributeName;  // "user.NAME"
    std::string value;          // written so far (over the old value, for OPEN_EXISTING/ALWAYS)
    size_t written = 0;         // bytes written, from the start of `value`
    size_t readOffset = 0;      // read: what ReadFile handed out already
    int setFlags = 0;           // XATTR_CREATE for CREATE_NEW
    DWORD failure = ERROR_SUCCESS;  // a write that failed: nothing is set at the close
};

// WriteFile on a stream handle: keeps the bytes; fails past the 64 KiB a value may hold.
BOOL writeToStream(StreamHandle* stream, const void* buffer, DWORD count, LPDWORD bytesWritten);
// ReadFile on a stream handle.
BOOL readFromStream(StreamHandle* stream, void* buffer, DWORD count, LPDWORD bytesRead);
// CloseHandle on a stream handle: sets the value written (if any write was asked for) and
// releases the handle. FALSE with the mapped error when the value could not be set.
BOOL closeStream(StreamHandle* stream);

}  // namespace posix
