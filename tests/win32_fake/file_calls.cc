// The fake's calls on files and streams through their paths and handles: opening (with the
// dispositions, access checks and share modes), reading, writing, closing, attributes, times,
// volume flags and removal.
#include <algorithm>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

constexpr DWORD ERROR_NEGATIVE_SEEK_CODE = 131;

// Characters that no Windows name may hold (the colon is a stream's and was taken apart).
bool isValidName(const std::u16string& name) {
    return name.find_first_of(u"<>\"|?*") == std::u16string::npos;
}

// CREATE_ALWAYS over a hidden or system file must name those attributes itself.
bool overwriteAllowed(const Node& file, DWORD flags) {
    DWORD needed = file.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return (flags & needed) == needed;
}

HANDLE openHandle(const std::shared_ptr<Node>& node, const std::u16string& key, DWORD access,
                  DWORD share) {
    auto handle = std::make_unique<FileHandle>();
    handle->node = node;
    handle->streamKey = key;
    auto stream = node->streams.find(key);
    if (stream != node->streams.end()) handle->stream = stream->second;
    handle->access = access;
    handle->share = share;
    return addHandle(std::move(handle));
}

HANDLE createFileNode(const Lookup& found, DWORD access, DWORD share, DWORD flags) {
    if (!isValidName(found.leafName)) return failWith(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    auto node = addChild(found.parent.get(), found.leafName, false,
                         (flags & SETTABLE_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE);
    SetLastError(ERROR_SUCCESS);
    return openHandle(node, u"", access, share);
}

// An existing file or directory under any disposition but CREATE_NEW.
HANDLE openExistingEntry(const std::shared_ptr<Node>& node, DWORD access, DWORD share,
                         DWORD disposition, DWORD flags) {
    if (node->directory) {
        bool asDirectory = (flags & FILE_FLAG_BACKUP_SEMANTICS) && disposition != CREATE_ALWAYS;
        if (!asDirectory) return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    bool writes = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS;
    if (writes && (node->attributes & FILE_ATTRIBUTE_READONLY)) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    auto main = node->streams.find(u"");
    if (main != node->streams.end() && main->second->removalPending) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    if (disposition == CREATE_ALWAYS && !overwriteAllowed(*node, flags)) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // The fake keeps no link targets: only the link itself can be opened.
    if ((node->attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !(flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
        return failWith(ERROR_CANT_ACCESS_FILE, INVALID_HANDLE_VALUE);
    }
    if (!sharingAllows(*node, u"", access, share)) {
        return failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    if (disposition == CREATE_ALWAYS) {
        node->streams[u""]->data.clear();
        node->attributes = (flags & SETTABLE_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
        node->lastWriteTime = tick();
    }
    bool told = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(told ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return openHandle(node, u"", access, share);
}

HANDLE openEntry(const Lookup& found, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (found.node) {
        if (disposition == CREATE_NEW) return failWith(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        return openExistingEntry(found.node, access, share, disposition, flags);
    }
    if (disposition == OPEN_EXISTING) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    return createFileNode(found, access, share, flags);
}

// "file:NAME:$DATA": a stream of an existing file or directory, which the open never creates.
HANDLE openStream(const Lookup& found, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    const std::shared_ptr<Node>& host = found.node;
    if (!host) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::u16string key = folded(found.parsed.stream);
    if (key.empty() && !host->directory) {
        return openEntry(found, access, share, disposition, flags);
    }
    if (!isValidName(found.parsed.stream)) {
        return failWith(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    }
    auto stream = host->streams.find(key);
    bool existed = stream != host->streams.end();
    if (!existed && (disposition == OPEN_EXISTING || key.empty())) {
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    if (existed && disposition == CREATE_NEW) {
        return failWith(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    }
    if (existed && stream->second->removalPending) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    bool writes = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS;
    if (writes && (host->attributes & FILE_ATTRIBUTE_READONLY)) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    if (disposition == CREATE_ALWAYS && !overwriteAllowed(*host, flags)) {
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    if (!sharingAllows(*host, key, access, share)) {
        return failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    if (!existed) {
        host->streams[key] = std::make_shared<Stream>(Stream{found.parsed.stream, {}});
        host->lastWriteTime = tick();
    } else if (disposition == CREATE_ALWAYS) {
        stream->second->data.clear();
        host->lastWriteTime = tick();
    }
    bool told = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(told ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return openHandle(host, key, access, share);
}

HANDLE openPath(const std::u16string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, INVALID_HANDLE_VALUE);
    if (found.parsed.namesStream) return openStream(found, access, share, disposition, flags);
    return openEntry(found, access, share, disposition, flags);
}

DWORD attributesAt(const std::u16string& path) {
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, INVALID_FILE_ATTRIBUTES);
    if (!found.node) return failWith(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    if (found.parsed.namesStream && !found.node->streams.count(folded(found.parsed.stream))) {
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    }
    return reportedAttributes(*found.node);
}

// Only the settable bits change; FILE_ATTRIBUTE_NORMAL alone clears them all.
BOOL setAttributesAt(const std::u16string& path, DWORD attributes) {
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, FALSE);
    if (!found.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    Node& node = *found.node;
    node.attributes = (node.attributes & ~SETTABLE_ATTRIBUTES) | (attributes & SETTABLE_ATTRIBUTES);
    return TRUE;
}

BOOL removeStreamOf(const Lookup& found) {
    const std::shared_ptr<Node>& host = found.node;
    if (!host) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    std::u16string key = folded(found.parsed.stream);
    if (key.empty() || !host->streams.count(key)) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (host->attributes & FILE_ATTRIBUTE_READONLY) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!deleteAllowed(*host, &key)) return failWith(ERROR_SHARING_VIOLATION, FALSE);
    host->streams.erase(key);
    host->lastWriteTime = tick();
    return TRUE;
}

// A stream's path removes that stream alone; a file's removes the file, which every open handle
// of it must share for deletion.
BOOL removeAt(const std::u16string& path) {
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, FALSE);
    if (found.parsed.namesStream && !found.parsed.stream.empty()) return removeStreamOf(found);
    if (!found.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    const Node& node = *found.node;
    if (node.directory || (node.attributes & FILE_ATTRIBUTE_READONLY)) {
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    }
    if (!deleteAllowed(node, nullptr)) return failWith(ERROR_SHARING_VIOLATION, FALSE);
    found.parent->children.erase(folded(found.leafName));
    return TRUE;
}

FILETIME fileTimeOf(uint64_t time) {
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(time);
    result.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return result;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flags, HANDLE) {
    if (DWORD error = enterCall("CreateFileW")) return failWith(error, INVALID_HANDLE_VALUE);
    return openPath(path, access, share, disposition, flags);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED) {
    *bytesRead = 0;
    if (DWORD error = enterCall("ReadFile")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->readsData()) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!handle->stream) return failWith(ERROR_INVALID_FUNCTION, FALSE);
    const Bytes& data = handle->stream->data;
    uint64_t left = handle->position < data.size() ? data.size() - handle->position : 0;
    DWORD taken = static_cast<DWORD>(left < count ? left : count);
    std::copy(data.begin() + handle->position, data.begin() + handle->position + taken,
              static_cast<uint8_t*>(buffer));
    handle->position += taken;
    *bytesRead = taken;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD bytesWritten, LPOVERLAPPED) {
    *bytesWritten = 0;
    if (DWORD error = enterCall("WriteFile")) return failWith(error, FALSE);
    World& w = world();
    for (ConsoleHandle* console : {&w.outputHandle, &w.errorHandle}) {
        if (file != console) continue;
        console->text->append(static_cast<const char*>(buffer), count);
        *bytesWritten = count;
        return TRUE;
    }
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->writesData()) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!handle->stream) return failWith(ERROR_INVALID_FUNCTION, FALSE);
    Bytes& data = handle->stream->data;
    if (data.size() < handle->position + count) data.resize(handle->position + count);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    std::copy(bytes, bytes + count, data.begin() + handle->position);
    handle->position += count;
    handle->node->lastWriteTime = tick();
    *bytesWritten = count;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                      DWORD moveMethod) {
    if (DWORD error = enterCall("SetFilePointerEx")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (moveMethod != FILE_BEGIN) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (distance.QuadPart < 0) return failWith(ERROR_NEGATIVE_SEEK_CODE, FALSE);
    handle->position = static_cast<uint64_t>(distance.QuadPart);
    if (newPointer != nullptr) newPointer->QuadPart = distance.QuadPart;
    return TRUE;
}

// Searches have FindClose; the console's handles belong to the process.
BOOL CloseHandle(HANDLE handle) {
    DWORD injected = enterCall("CloseHandle");
    if (!closeHandle(handle)) return failWith(ERROR_INVALID_HANDLE, FALSE);
    return injected != 0 ? failWith(injected, FALSE) : TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    if (DWORD error = enterCall("GetFileInformationByHandle")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->readsAttributes()) return failWith(ERROR_ACCESS_DENIED, FALSE);
    const Node& node = *handle->node;
    uint64_t size = handle->stream ? handle->stream->data.size() : 0;
    uint64_t index = reinterpret_cast<uintptr_t>(&node);
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = reportedAttributes(node);
    info->ftCreationTime = info->ftLastAccessTime = info->ftLastWriteTime =
        fileTimeOf(node.lastWriteTime);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = 1;
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL GetVolumeInformationByHandleW(HANDLE file, WCHAR*, DWORD, LPDWORD, LPDWORD, LPDWORD flags,
                                   WCHAR*, DWORD) {
    if (DWORD error = enterCall("GetVolumeInformationByHandleW")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (flags != nullptr) *flags = handle->node->volume->flags;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME*, const FILETIME* lastWrite) {
    if (DWORD error = enterCall("SetFileTime")) return failWith(error, FALSE);
    FileHandle* handle = fileHandleOf(file);
    if (handle == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!(handle->access & (GENERIC_WRITE | FILE_WRITE_ATTRIBUTES))) {
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    }
    if (lastWrite != nullptr) {
        handle->node->lastWriteTime =
            static_cast<uint64_t>(lastWrite->dwHighDateTime) << 32 | lastWrite->dwLowDateTime;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (DWORD error = enterCall("GetFileAttributesW")) {
        return failWith(error, INVALID_FILE_ATTRIBUTES);
    }
    return attributesAt(path);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (DWORD error = enterCall("SetFileAttributesW")) return failWith(error, FALSE);
    return setAttributesAt(path, attributes);
}

BOOL DeleteFileW(LPCWSTR path) {
    if (DWORD error = enterCall("DeleteFileW")) return failWith(error, FALSE);
    return removeAt(path);
}
