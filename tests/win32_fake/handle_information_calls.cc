// The fake's calls on an open entry's information: the rename of a named stream and the
// removal mark, with the rules Windows documents for them.
#include <string.h>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

// Whether another open of the handle's stream keeps it from being renamed: each must share
// deletion.
bool othersShareDeletion(const FileHandle& renaming) {
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open == nullptr || open == &renaming || open->stream != renaming.stream) continue;
        if (!(open->share & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

bool isOpenStream(const Node& node, const std::u16string& key) {
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open != nullptr && open->node.get() == &node && open->streamKey == key) return true;
    }
    return false;
}

// ":NAME" or ":NAME:$DATA" names a stream of the same file; anything else (a path, another
// type) is refused here. Empty when it is none.
std::u16string streamNameOf(const std::u16string& given) {
    if (given.size() < 2 || given[0] != u':') return u"";
    std::u16string name = given.substr(1);
    size_t colon = name.find(u':');
    if (colon != std::u16string::npos) {
        if (folded(name.substr(colon)) != folded(u":$DATA")) return u"";
        name.resize(colon);
    }
    if (name.find_first_of(u"\\/<>\"|?*") != std::u16string::npos) return u"";
    return name;
}

BOOL renameStream(FileHandle& handle, const FILE_RENAME_INFO& rename, DWORD size) {
    if (!(handle.access & DELETE)) return failWith(ERROR_ACCESS_DENIED, FALSE);
    DWORD nameAt = static_cast<DWORD>(offsetof(FILE_RENAME_INFO, FileName));
    if (size < nameAt || rename.FileNameLength % 2 != 0 || size - nameAt < rename.FileNameLength ||
        rename.RootDirectory != nullptr) {
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    }
    // Only a named stream is ever renamed here: the main data and whole files are not.
    if (handle.streamKey.empty() || !handle.stream) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    std::u16string given(rename.FileNameLength / 2, u'\0');
    memcpy(&given[0], rename.FileName, rename.FileNameLength);
    std::u16string name = streamNameOf(given);
    if (name.empty()) return failWith(ERROR_INVALID_NAME, FALSE);
    if (handle.stream->removalPending) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!othersShareDeletion(handle)) return failWith(ERROR_SHARING_VIOLATION, FALSE);
    Node& node = *handle.node;
    std::u16string key = folded(name);
    auto target = node.streams.find(key);
    if (target != node.streams.end() && key != handle.streamKey) {
        if (!rename.ReplaceIfExists) return failWith(ERROR_ALREADY_EXISTS, FALSE);
        // NTFS replaces only an empty stream that nobody holds.
        if (!target->second->data.empty()) return failWith(ERROR_INVALID_PARAMETER, FALSE);
        if (isOpenStream(node, key)) return failWith(ERROR_ACCESS_DENIED, FALSE);
    }
    std::u16string oldKey = handle.streamKey;
    std::shared_ptr<Stream> stream = handle.stream;
    node.streams.erase(oldKey);
    stream->name = name;
    node.streams[key] = stream;
    for (auto& entry : world().handles) {
        auto* open = dynamic_cast<FileHandle*>(entry.second.get());
        if (open != nullptr && open->stream == stream) open->streamKey = key;
    }
    return TRUE;
}

BOOL markForRemoval(FileHandle& handle, const FILE_DISPOSITION_INFO& removal, DWORD size) {
    if (size < sizeof removal) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!(handle.access & DELETE)) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!handle.stream) return failWith(ERROR_ACCESS_DENIED, FALSE);  // a directory
    if (handle.node->attributes & FILE_ATTRIBUTE_READONLY) {
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    }
    handle.stream->removalPending = removal.DeleteFile != 0;
    return TRUE;
}

}  // namespace

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                DWORD size) {
    if (DWORD error = enterCall("SetFileInformationByHandle")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (information == nullptr) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (kind == FileRenameInfo) {
        return renameStream(*handle, *static_cast<const FILE_RENAME_INFO*>(information), size);
    }
    if (kind == FileDispositionInfo) {
        return markForRemoval(*handle, *static_cast<const FILE_DISPOSITION_INFO*>(information),
                              size);
    }
    return failWith(ERROR_INVALID_PARAMETER, FALSE);
}
