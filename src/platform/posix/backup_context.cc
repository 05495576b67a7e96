#include "platform/posix/backup_context.h"

#include <errno.h>
#include <string.h>

#include "platform/posix/reparse_buffer.h"
#include "platform/posix/text.h"
#include "platform/posix/thread_spare.h"
#include "platform/posix/xattr_values.h"

namespace posix {
namespace {

// What comes before and after NAME in a stream's name, as UTF-16 units, least significant byte
// first.
constexpr char NAME_START[] = {':', 0};
constexpr char NAME_END[] = {':', 0, '$', 0, 'D', 0, 'A', 0, 'T', 0, 'A', 0};

// The context this thread released last, for its next entry. A value or name list larger than a
// spare keeps is rare, and its storage goes with the entry that had it.
thread_local ThreadSpare<BackupContext> spareContext;

void putLittleEndian16(char* out, uint16_t value) {
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>(value >> 8);
}

void putLittleEndian32(char* out, uint32_t value) {
    putLittleEndian16(out, static_cast<uint16_t>(value & 0xFFFF));
    putLittleEndian16(out + 2, static_cast<uint16_t>(value >> 16));
}

// Writes the UTF-16 units of `bytes` at `out`, least significant byte first; returns the end.
char* putWide(char* out, std::string_view bytes) {
    forEachWideUnit(bytes.data(), bytes.size(), [&out](char16_t unit) {
        putLittleEndian16(out, unit);
        out += 2;
    });
    return out;
}

AttributeOwner owner(const BackupContext* context) {
    return {context->path, context->followLink, -1};
}

// Back to the first stream of an entry, the storage of its strings kept.
void restart(BackupContext* context) {
    context->path = nullptr;
    context->followLink = false;
    context->stage = BackupStage::Security;
    context->namedStreamsListed = false;
    context->attributeNames.clear();
    context->nextAttributeName = 0;
    context->active = false;
    context->headSize = 0;
    context->headDone = 0;
    context->value.clear();
    context->dataInFile = false;
    context->dataSize = 0;
    context->dataDone = 0;
}

// Makes the stream current, with `value` as its data: its header and name, false (ENAMETOOLONG)
// when they do not fit, which no name the kernel lists makes.
bool makeCurrent(BackupContext* context, DWORD streamId, DWORD attributes, uint64_t size,
                 std::string_view namedStream, int* error) {
    context->headSize = writeStreamHead(context->head, sizeof context->head, streamId,
                                        attributes, size, namedStream);
    if (context->headSize == 0) {
        *error = ENAMETOOLONG;
        return false;
    }
    context->active = true;
    context->headDone = 0;
    context->dataInFile = false;
    context->dataSize = context->value.size();
    context->dataDone = 0;
    return true;
}

// A stream whose data is the whole value of attribute `name`; Absent moves on to the next stage.
// `namedStream` is the stream's name (empty for none), as writeStreamHead takes it.
AttributeRead beginAttributeStream(BackupContext* context, const char* name, DWORD streamId,
                                   DWORD attributes, std::string_view namedStream, int* error) {
    AttributeRead read = readAttributeValue(owner(context), name, &context->value, error);
    if (read == AttributeRead::Present &&
        !makeCurrent(context, streamId, attributes, context->value.size(), namedStream, error)) {
        return AttributeRead::Failed;
    }
    return read;
}

void beginMainData(BackupContext* context) {
    uint64_t size = static_cast<uint64_t>(context->facts.st.st_size);
    context->value.clear();
    int unused = 0;  // a header without a name always fits
    makeCurrent(context, BACKUP_DATA, 0, size, std::string_view(), &unused);
    context->dataInFile = true;
    context->dataSize = size;
}

// The next user.* attribute that still exists; Absent when none is left.
AttributeRead beginNextNamedStream(BackupContext* context, int* error) {
    std::string_view attribute;
    while (nextAttributeName(context->attributeNames, &context->nextAttributeName, &attribute)) {
        if (!isNamedStreamAttribute(attribute)) continue;
        // The name ends in a NUL inside the list, so it goes to the *xattr calls as it is.
        AttributeRead read = beginAttributeStream(context, attribute.data(), BACKUP_ALTERNATE_DATA,
                                                  0, attribute.substr(USER_PREFIX_LENGTH), error);
        if (read != AttributeRead::Absent) return read;  // Absent: removed since the listing
    }
    return AttributeRead::Absent;
}

bool listNamedStreams(BackupContext* context, int* error) {
    if (!readAttributeNameList(owner(context), &context->attributeNames, error)) {
        return false;
    }
    context->nextAttributeName = 0;
    context->namedStreamsListed = true;
    return true;
}

bool beginReparse(BackupContext* context, int* error) {
    if (!readReparseBuffer(context->path, context->facts.onNtfs3g, &context->value, error)) {
        return false;
    }
    return makeCurrent(context, BACKUP_REPARSE_DATA, 0, context->value.size(), std::string_view(),
                       error);
}

NextStream fromRead(AttributeRead read) {
    return read == AttributeRead::Present ? NextStream::Ready : NextStream::Failed;
}

}  // namespace

BackupContext* takeBackupContext() { return spareContext.take(); }

void releaseBackupContext(BackupContext* context) {
    if (context == nullptr) return;
    spareContext.release(context, [](BackupContext* emptied) {
        restart(emptied);
        dropLargeStorage(&emptied->attributeNames);
        dropLargeStorage(&emptied->value);
    });
}

size_t writeStreamHead(char* head, size_t capacity, DWORD streamId, DWORD attributes,
                       uint64_t size, std::string_view namedStream) {
    // No more UTF-16 units than bytes: the room the longest name of these bytes takes.
    size_t nameRoom =
        namedStream.empty() ? 0 : sizeof NAME_START + 2 * namedStream.size() + sizeof NAME_END;
    if (capacity < STREAM_HEADER_BYTES || capacity - STREAM_HEADER_BYTES < nameRoom) return 0;
    char* end = head + STREAM_HEADER_BYTES;
    if (!namedStream.empty()) {
        memcpy(end, NAME_START, sizeof NAME_START);
        end = putWide(end + sizeof NAME_START, namedStream);
        memcpy(end, NAME_END, sizeof NAME_END);
        end += sizeof NAME_END;
    }
    size_t total = static_cast<size_t>(end - head);
    putLittleEndian32(head, streamId);
    putLittleEndian32(head + 4, attributes);
    putLittleEndian32(head + 8, static_cast<uint32_t>(size));
    putLittleEndian32(head + 12, static_cast<uint32_t>(size >> 32));
    putLittleEndian32(head + 16, static_cast<uint32_t>(total - STREAM_HEADER_BYTES));
    return total;
}

NextStream beginNextStream(BackupContext* context, bool processSecurity, int* error) {
    context->active = false;
    const bool ntfs = context->facts.onNtfs3g;
    const mode_t mode = context->facts.st.st_mode;
    while (context->stage != BackupStage::Done) {
        BackupStage stage = context->stage;
        // Every stage but the named streams yields at most one stream: move past it now, so a
        // stream that fails to begin is left behind.
        if (stage != BackupStage::NamedStreams) {
            context->stage = static_cast<BackupStage>(static_cast<int>(stage) + 1);
        }
        AttributeRead read = AttributeRead::Absent;
        switch (stage) {
        case BackupStage::Security:
            if (!ntfs || !processSecurity) continue;
            read = beginAttributeStream(context, "system.ntfs_acl", BACKUP_SECURITY_DATA,
                                        STREAM_CONTAINS_SECURITY, std::string_view(), error);
            break;
        case BackupStage::MainData:
            if (!S_ISREG(mode)) continue;
            beginMainData(context);
            return NextStream::Ready;
        case BackupStage::ExtendedAttributes:
            if (!ntfs) continue;
            read = beginAttributeStream(context, "system.ntfs_ea", BACKUP_EA_DATA, 0,
                                        std::string_view(), error);
            break;
        case BackupStage::NamedStreams:
            if (!context->namedStreamsListed && !listNamedStreams(context, error)) {
                context->stage = BackupStage::Reparse;
                return NextStream::Failed;
            }
            read = beginNextNamedStream(context, error);
            if (read == AttributeRead::Absent) context->stage = BackupStage::Reparse;
            break;
        case BackupStage::Reparse:
            if (!S_ISLNK(mode)) continue;
            return beginReparse(context, error) ? NextStream::Ready : NextStream::Failed;
        case BackupStage::ObjectId:
            if (!ntfs) continue;
            read = beginAttributeStream(context, "system.ntfs_object_id", BACKUP_OBJECT_ID, 0,
                                        std::string_view(), error);
            break;
        case BackupStage::Done:
            break;
        }
        if (read != AttributeRead::Absent) return fromRead(read);
    }
    return NextStream::Finished;
}

}  // namespace posix
