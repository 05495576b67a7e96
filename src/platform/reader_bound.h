// Who besides its owner may read a dump. A dump holds the values of the streams it records, so
// on Linux it is opened no wider than the files whose streams it records: group and others may
// read it only where every one of those files lets them read it. On Windows a dump keeps the
// permissions the system gives it (a new one inherits the directory's ACL), and the backend
// leaves this bound unused.
#pragma once

#include <stdint.h>

#include "platform/file_system.h"

namespace platform {

// The readers that the files recorded so far allow; at first any the umask allows.
class ReaderBound {
public:
    // The dump records streams of an entry with these facts (its owner, group and mode, as a
    // listing or an examination gave them); null when they are not known, which allows no one.
    void narrowTo(const EntryFacts* facts);

    // The mode bits a dump of group `group` may keep: all but the read bits the files deny.
    uint32_t modeMask(uint32_t group) const;
    // Whether `owner` may own the dump: every file that others may not read is `owner`'s.
    bool allowsOwner(uint32_t owner) const;

private:
    void denyAll();

    bool othersDenied_ = false;
    bool groupDenied_ = false;   // a file grants neither its group nor others
    bool groupBound_ = false;    // files grant their group alone, all the group `boundGroup`
    bool groupsDiffer_ = false;  // ... or groups of more than one
    uint32_t boundGroup_ = 0;
    bool privateSeen_ = false;   // files that others may not read, all of `privateOwner`
    bool ownersDiffer_ = false;  // ... or of more than one owner
    uint32_t privateOwner_ = 0;
};

}  // namespace platform
