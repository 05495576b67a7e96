// The state BackupRead and BackupSeek carry from call to call: which of the entry's streams comes
// next, and how much of the current one (its WIN32_STREAM_ID header and name, then its data) has
// been delivered.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/posix/entry_facts.h"

namespace posix {

// The streams in the order they are delivered. The ntfs-3g ones come only from such a volume.
enum class BackupStage {
    Security,            // system.ntfs_acl, when the caller asks for security
    MainData,            // the file's data, regular files only
    ExtendedAttributes,  // system.ntfs_ea
    NamedStreams,        // one per user.* attribute
    Reparse,             // symbolic links
    ObjectId,            // system.ntfs_object_id
    Done,
};

struct BackupContext {
    std::string path;         // the entry, for the *xattr calls (the handle has no descriptor)
    bool followLink = false;  // the handle was opened through a final symbolic link
    EntryFacts facts;         // the open entry's, as its handle reports them
    BackupStage stage = BackupStage::Security;
    bool namedStreamsListed = false;
    std::vector<std::string> namedStreams;  // user.* names, listed when that stage begins
    size_t nextNamedStream = 0;

    // The current stream: header and name bytes, then `dataSize` bytes of data, held in `value`
    // or (main data) read from the descriptor.
    bool active = false;
    std::string head;
    size_t headDone = 0;
    std::string value;
    bool dataInFile = false;
    uint64_t dataSize = 0;
    uint64_t dataDone = 0;

    bool currentDone() const { return !active || (headDone == head.size() && dataDone == dataSize); }
};

enum class NextStream { Ready, Finished, Failed };

// Makes the entry's next stream current. Failed (with `*error` an errno, e.g. E2BIG for a value
// larger than can be read) leaves that stream behind, so the one after it comes next.
NextStream beginNextStream(BackupContext* context, bool processSecurity, int* error);

// The 20-byte WIN32_STREAM_ID header followed by the stream's name, as BackupRead delivers them.
std::string streamHead(DWORD streamId, DWORD attributes, uint64_t size, const std::u16string& name);

// ":" + NAME + ":$DATA" in UTF-16 for attribute `user.NAME`, decoding NAME as
// MultiByteToWideChar(CP_ACP) does, so every name round-trips. False when it cannot be decoded.
bool namedStreamName(const std::string& attributeName, std::u16string* name);

}  // namespace posix
