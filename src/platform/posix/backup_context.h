// The state BackupRead and BackupSeek carry from call to call: which of the entry's streams comes
// next, and how much of the current one (its WIN32_STREAM_ID header and name, then its data) has
// been delivered.
#pragma once

#include <linux/limits.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "platform/posix/entry_facts.h"
#include "platform/posix/xattr_values.h"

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

// The 20-byte WIN32_STREAM_ID header and the longest name of a stream: ":" + NAME + ":$DATA" in
// UTF-16 (never more units than bytes), NAME of an attribute "user.NAME" of at most
// XATTR_NAME_MAX bytes, the most the kernel reads or lists.
constexpr size_t STREAM_HEADER_BYTES = 20;
constexpr size_t STREAM_HEAD_CAPACITY =
    STREAM_HEADER_BYTES + 2 * (sizeof ":" - 1 + XATTR_NAME_MAX - USER_PREFIX_LENGTH +
                               sizeof ":$DATA" - 1);

// A context is used for one entry after the other (see takeBackupContext): its strings keep
// their storage from entry to entry, so most entries allocate nothing.
struct BackupContext {
    // The entry, for the *xattr calls: the path of the handle of the current call (the handle
    // has no descriptor).
    const char* path = nullptr;
    bool followLink = false;  // the handle was opened through a final symbolic link
    EntryFacts facts;         // the open entry's, as its handle reports them
    BackupStage stage = BackupStage::Security;
    bool namedStreamsListed = false;
    std::string attributeNames;  // the entry's attribute names, listed when that stage begins
    size_t nextAttributeName = 0;  // where in `attributeNames` the next one starts

    // The current stream: header and name bytes, then `dataSize` bytes of data, held in `value`
    // or (main data) read from the descriptor.
    bool active = false;
    char head[STREAM_HEAD_CAPACITY];
    size_t headSize = 0;
    size_t headDone = 0;
    std::string value;
    bool dataInFile = false;
    uint64_t dataSize = 0;
    uint64_t dataDone = 0;

    bool currentDone() const { return !active || (headDone == headSize && dataDone == dataSize); }
};

// A context at the first stream of an entry: the one this thread released last, when there is
// one, else a new one. Its path, link flag and facts are the caller's to set.
BackupContext* takeBackupContext();
// Ends the use of `context` (null: nothing): it is kept for this thread's next entry, unless one
// is kept already, and never with more than a little storage.
void releaseBackupContext(BackupContext* context);

enum class NextStream { Ready, Finished, Failed };

// Makes the entry's next stream current. Failed (with `*error` an errno, e.g. E2BIG for a value
// larger than can be read) leaves that stream behind, so the one after it comes next.
NextStream beginNextStream(BackupContext* context, bool processSecurity, int* error);

// Writes the 20-byte WIN32_STREAM_ID header followed by the stream's name at `head` (room for
// `capacity` bytes), as BackupRead delivers them; returns their size, 0 when they do not fit.
// `namedStream` is NAME of attribute `user.NAME`, empty for a stream without a name; the name is
// then ":" + NAME + ":$DATA" in UTF-16, NAME decoded as MultiByteToWideChar(CP_ACP) does, so
// every name round-trips.
size_t writeStreamHead(char* head, size_t capacity, DWORD streamId, DWORD attributes,
                       uint64_t size, std::string_view namedStream);

}  // namespace posix
