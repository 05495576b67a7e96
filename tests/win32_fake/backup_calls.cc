// The fake's backup interface: BackupRead delivers the open entry's streams, each as a
// WIN32_STREAM_ID header, its name and its data (the main data first, as BACKUP_DATA, then
// every named stream as BACKUP_ALTERNATE_DATA); BackupSeek passes over data. The fake keeps no
// security descriptors, so none is delivered.
#include <string.h>

#include <algorithm>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

// The header: stream id, stream attributes, the 64-bit size, the name's size in bytes; then
// the name in UTF-16LE.
constexpr size_t STREAM_HEADER_BYTES = 20;

struct Part {
    Bytes head;  // header and name
    Bytes data;
};

struct BackupContext final : FakeHandle {
    std::vector<Part> parts;
    size_t index = 0;
    size_t inHead = 0;
    size_t inData = 0;
    bool done() const { return index == parts.size(); }
    bool inDataOfPart() const { return !done() && inHead == parts[index].head.size(); }
};

void putLittleEndian(uint64_t value, int bytes, Bytes* out) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Part partOf(DWORD id, const std::u16string& name, const Bytes& data) {
    Part part;
    putLittleEndian(id, 4, &part.head);
    putLittleEndian(0, 4, &part.head);  // no stream attributes: neither sparse nor modified
    putLittleEndian(data.size(), 8, &part.head);
    putLittleEndian(name.size() * 2, 4, &part.head);
    for (char16_t unit : name) putLittleEndian(unit, 2, &part.head);
    part.data = data;
    return part;
}

std::unique_ptr<BackupContext> contextOf(const Node& node) {
    auto context = std::make_unique<BackupContext>();
    for (const auto& stream : node.streams) {
        const Stream& s = *stream.second;
        context->parts.push_back(stream.first.empty() ? partOf(BACKUP_DATA, u"", s.data)
                                                      : partOf(BACKUP_ALTERNATE_DATA,
                                                               u":" + s.name + u":$DATA", s.data));
    }
    return context;
}

BackupContext* liveContext(LPVOID context) {
    auto found = world().backupContexts.find(static_cast<FakeHandle*>(context));
    if (found == world().backupContexts.end()) return nullptr;
    return static_cast<BackupContext*>(found->second.get());
}

void finishPartWhenRead(BackupContext* context) {
    const Part& part = context->parts[context->index];
    if (context->inHead == part.head.size() && context->inData == part.data.size()) {
        ++context->index;
        context->inHead = 0;
        context->inData = 0;
    }
}

// One read never runs past the end of the current stream's data.
DWORD readPart(BackupContext* context, BYTE* buffer, DWORD count) {
    if (context->done()) return 0;
    const Part& part = context->parts[context->index];
    size_t fromHead = std::min<size_t>(count, part.head.size() - context->inHead);
    if (fromHead != 0) memcpy(buffer, part.head.data() + context->inHead, fromHead);
    context->inHead += fromHead;
    size_t fromData = 0;
    if (context->inHead == part.head.size()) {
        fromData = std::min<size_t>(count - fromHead, part.data.size() - context->inData);
        if (fromData != 0) memcpy(buffer + fromHead, part.data.data() + context->inData, fromData);
        context->inData += fromData;
    }
    finishPartWhenRead(context);
    return static_cast<DWORD>(fromHead + fromData);
}

}  // namespace

BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD count, LPDWORD bytesRead, BOOL abort, BOOL,
                LPVOID* context) {
    *bytesRead = 0;
    if (DWORD error = enterCall("BackupRead")) return failWith(error, FALSE);
    if (abort) {
        world().backupContexts.erase(static_cast<FakeHandle*>(*context));
        return TRUE;
    }
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->readsData()) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (*context == nullptr) {
        std::unique_ptr<BackupContext> made = contextOf(*handle->node);
        *context = made.get();
        world().backupContexts[made.get()] = std::move(made);
    }
    BackupContext* reading = liveContext(*context);
    if (reading == nullptr) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    *bytesRead = readPart(reading, buffer, count);
    return TRUE;
}

// Seeking works inside a stream's data only: never over a header or a name, never into the
// next stream. Asked past the data's end, it stops there and fails.
BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                LPDWORD highSeeked, LPVOID* context) {
    *lowSeeked = 0;
    *highSeeked = 0;
    if (DWORD error = enterCall("BackupSeek")) return failWith(error, FALSE);
    if (fileHandleOf(file) == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    BackupContext* reading = liveContext(*context);
    if (reading == nullptr) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!reading->inDataOfPart()) return failWith(ERROR_SEEK, FALSE);
    uint64_t wanted = static_cast<uint64_t>(highBytesToSeek) << 32 | lowBytesToSeek;
    uint64_t left = reading->parts[reading->index].data.size() - reading->inData;
    uint64_t step = std::min(wanted, left);
    reading->inData += step;
    *lowSeeked = static_cast<DWORD>(step);
    *highSeeked = static_cast<DWORD>(step >> 32);
    finishPartWhenRead(reading);
    return wanted <= left ? TRUE : failWith(ERROR_SEEK, FALSE);
}
