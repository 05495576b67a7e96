// The one place where a failing system call becomes a Status: the errno values the core tells
// apart get their own Failure, every other one is Failure::Other with the errno itself.
#pragma once

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

// The Status of a call that failed with `error`: ENOENT and ENODATA (no such attribute) are
// FileNotFound, ENOTDIR PathNotFound, EEXIST AlreadyExists, EBUSY and ETXTBSY SharingViolation.
Status statusOfErrno(int error);
// The same for a call on `path`: ENOENT is PathNotFound when the directory part of `path` is
// missing or no directory. Async-signal-safe (no allocation): removeFile runs in the interrupt
// handler.
Status statusForPath(int error, const char* path);
// The same for a listing of `directory`: ENOENT and ENOTDIR are PathNotFound when the directory
// itself is missing or no directory, FileNotFound when only the entry asked for is.
Status statusForListing(int error, const char* directory);
// A failed attribute call: a name the entry lacks, and a file system that keeps no attributes
// at all (ENOTSUP), both mean that the stream is not there.
Status statusForAttribute(int error);
bool meansNoSuchAttribute(int error);
// The Windows error code of the same meaning as `error`, or as a failed call's status, which
// messages show.
uint32_t messageCodeOfErrno(int error);
uint32_t messageCodeOf(const Status& status);

inline Status failure(Failure kind, int error) {
    return Status{kind, static_cast<uint32_t>(error)};
}

}  // namespace linuxfs
}  // namespace platform
