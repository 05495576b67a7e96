#include "platform/posix/backup_context.h"

#include <errno.h>
#include <string.h>

#include "platform/posix/little_endian.h"
#include "platform/posix/reparse_buffer.h"
#include "platform/posix/xattr_values.h"

namespace posix {
namespace {

void makeCurrent(BackupContext* context, std::string head, std::string value) {
    context->active = true;
    context->head = std::move(head);
    context->headDone = 0;
    context->dataInFile = false;
    context->dataSize = value.size();
    context->dataDone = 0;
    context->value = std::move(value);
}

// A stream whose data is the whole value of attribute `name`; Absent moves on to the next stage.
AttributeRead beginAttributeStream(BackupContext* context, const char* name, DWORD streamId,
                                   DWORD attributes, const std::u16string& streamName,
                                   int* error) {
    std::string value;
    AttributeRead read = readAttributeValue(context->path, name, &value, error, context->followLink);
    if (read == AttributeRead::Present) {
        std::string head = streamHead(streamId, attributes, value.size(), streamName);
        makeCurrent(context, std::move(head), std::move(value));
    }
    return read;
}

void beginMainData(BackupContext* context) {
    uint64_t size = static_cast<uint64_t>(context->facts.st.st_size);
    makeCurrent(context, streamHead(BACKUP_DATA, 0, size, u""), std::string());
    context->dataInFile = true;
    context->dataSize = size;
}

// The next user.* attribute that still exists; false when none is left (or on failure).
AttributeRead beginNextNamedStream(BackupContext* context, int* error) {
    while (context->nextNamedStream < context->namedStreams.size()) {
        const std::string& attribute = context->namedStreams[context->nextNamedStream++];
        std::u16string name;
        if (!namedStreamName(attribute, &name)) {
            *error = EILSEQ;
            return AttributeRead::Failed;
        }
        AttributeRead read = beginAttributeStream(context, attribute.c_str(),
                                                  BACKUP_ALTERNATE_DATA, 0, name, error);
        if (read != AttributeRead::Absent) return read;  // Absent: removed since the listing
    }
    return AttributeRead::Absent;
}

bool listNamedStreams(BackupContext* context, int* error) {
    std::vector<std::string> all;
    if (!listAttributeNames(context->path, &all, error, context->followLink)) return false;
    context->namedStreams.clear();
    for (std::string& name : all) {
        if (isNamedStreamAttribute(name)) context->namedStreams.push_back(std::move(name));
    }
    context->nextNamedStream = 0;
    context->namedStreamsListed = true;
    return true;
}

bool beginReparse(BackupContext* context, int* error) {
    std::string buffer;
    if (!readReparseBuffer(context->path, context->facts.onNtfs3g, &buffer, error)) return false;
    std::string head = streamHead(BACKUP_REPARSE_DATA, 0, buffer.size(), u"");
    makeCurrent(context, std::move(head), std::move(buffer));
    return true;
}

NextStream fromRead(AttributeRead read) {
    return read == AttributeRead::Present ? NextStream::Ready : NextStream::Failed;
}

}  // namespace

std::string streamHead(DWORD streamId, DWORD attributes, uint64_t size,
                       const std::u16string& name) {
    std::string head;
    appendLittleEndian(&head, streamId, 4);
    appendLittleEndian(&head, attributes, 4);
    appendLittleEndian(&head, static_cast<uint32_t>(size), 4);
    appendLittleEndian(&head, static_cast<uint32_t>(size >> 32), 4);
    appendLittleEndian(&head, static_cast<uint32_t>(name.size() * 2), 4);
    for (char16_t unit : name) appendLittleEndian(&head, unit, 2);
    return head;
}

bool namedStreamName(const std::string& attributeName, std::u16string* name) {
    std::string bytes = ":" + attributeName.substr(USER_PREFIX_LENGTH) + ":$DATA";
    int count = static_cast<int>(bytes.size());
    int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, nullptr, 0);
    if (units <= 0) return false;
    name->assign(static_cast<size_t>(units), u'\0');
    return MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, &(*name)[0], units) == units;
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
                                        STREAM_CONTAINS_SECURITY, u"", error);
            break;
        case BackupStage::MainData:
            if (!S_ISREG(mode)) continue;
            beginMainData(context);
            return NextStream::Ready;
        case BackupStage::ExtendedAttributes:
            if (!ntfs) continue;
            read = beginAttributeStream(context, "system.ntfs_ea", BACKUP_EA_DATA, 0, u"", error);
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
                                        u"", error);
            break;
        case BackupStage::Done:
            break;
        }
        if (read != AttributeRead::Absent) return fromRead(read);
    }
    return NextStream::Finished;
}

}  // namespace posix
