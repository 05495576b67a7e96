// Who besides its owner may read a dump. A dump holds the values of the streams it records, so
// on POSIX it is opened no wider than the files whose streams it records: group and others may
// read it only where every one of those files lets them read it. On Windows a dump keeps the
// permissions the system gives it (a new one inherits the directory's ACL): these do nothing.
#pragma once

#include "platform/win32.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace platform {

// The readers that the files recorded so far allow; at first any the umask allows.
class ReaderBound {
public:
    // The dump records streams of the entry `path`, which the caller has just examined (its
    // facts are recalled, not read anew).
    void narrowTo(const char* path);

#ifndef _WIN32
    // The mode bits a dump of group `group` may keep: all but the read bits the files deny.
    mode_t modeMask(gid_t group) const;
    // Whether `owner` may own the dump: every file that others may not read is `owner`'s.
    bool allowsOwner(uid_t owner) const;

private:
    void denyAll();

    bool othersDenied_ = false;
    bool groupDenied_ = false;   // a file grants neither its group nor others
    bool groupBound_ = false;    // files grant their group alone, all the group `boundGroup`
    bool groupsDiffer_ = false;  // ... or groups of more than one
    gid_t boundGroup_ = 0;
    bool privateSeen_ = false;   // files that others may not read, all of `privateOwner`
    bool ownersDiffer_ = false;  // ... or of more than one owner
    uid_t privateOwner_ = 0;
#endif
};

// Gives the complete new dump, open as `newDump`, the owner and mode it keeps once renamed over
// `dumpPath`: a replaced dump's owner, group and mode, a first one the mode the umask leaves
// (and, made by root in another user's directory, that user and the directory's group, when the
// bound lets that user own it), the read bits narrowed to `bound` in either case. Whatever the
// system refuses stays as the new dump was created (its owner alone may read it).
void giveDumpItsAccess(HANDLE newDump, const char* dumpPath, const ReaderBound& bound);

// Narrows the mode of an open log file to `bound`, as for a dump.
void narrowFileAccess(HANDLE file, const ReaderBound& bound);

// Gives `copy`, a new copy of the dump open as `original`, the original's owner and group (as
// far as the system lets) and its mode narrowed to `bound`.
void giveCopyItsAccess(HANDLE copy, HANDLE original, const ReaderBound& bound);

#ifdef _WIN32
inline void ReaderBound::narrowTo(const char*) {}
inline void giveDumpItsAccess(HANDLE, const char*, const ReaderBound&) {}
inline void narrowFileAccess(HANDLE, const ReaderBound&) {}
inline void giveCopyItsAccess(HANDLE, HANDLE, const ReaderBound&) {}
#endif

}  // namespace platform
