// The fake's searches: the entries of a directory (FindFirstFile) and the streams of an entry
// (FindFirstStream). A search takes its entries when it begins; names come as UTF-16.
#include <string.h>

#include <algorithm>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

struct EntrySearch final : FakeHandle {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

struct StreamSearch final : FakeHandle {
    std::vector<WIN32_FIND_STREAM_DATA> streams;
    size_t next = 0;
};

template <typename Search>
Search* searchOf(HANDLE handle) {
    auto found = world().handles.find(static_cast<FakeHandle*>(handle));
    if (found == world().handles.end()) return nullptr;
    return dynamic_cast<Search*>(found->second.get());
}

// '*' matches any run of characters and '?' any one, without case; "*.*" matches every name.
bool matches(const char16_t* pattern, const char16_t* name) {
    if (*pattern == 0) return *name == 0;
    if (*pattern == u'*') {
        for (const char16_t* rest = name;; ++rest) {
            if (matches(pattern + 1, rest)) return true;
            if (*rest == 0) return false;
        }
    }
    if (*name == 0) return false;
    return (*pattern == u'?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

bool matchesName(const std::u16string& pattern, const std::string& name) {
    if (pattern == u"*.*") return true;
    return matches(folded(pattern).c_str(), folded(wideOf(name)).c_str());
}

WIN32_FIND_DATAW findDataOf(const Node& node, const std::string& name) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = reportedAttributes(node);
    FILETIME time{static_cast<DWORD>(node.lastWriteTime),
                  static_cast<DWORD>(node.lastWriteTime >> 32)};
    data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = time;
    auto main = node.streams.find(u"");
    uint64_t size = main == node.streams.end() ? 0 : main->second->data.size();
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    if (node.attributes & FILE_ATTRIBUTE_REPARSE_POINT) data.dwReserved0 = node.reparseTag;
    std::u16string wide = wideOf(name);
    size_t units = std::min(wide.size(), sizeof data.cFileName / sizeof(WCHAR) - 1);
    for (size_t i = 0; i < units; ++i) data.cFileName[i] = wide[i];
    return data;
}

// A volume's root lists neither "." nor "..".
std::vector<WIN32_FIND_DATAW> matchingEntries(const Node& directory,
                                              const std::u16string& pattern) {
    std::vector<WIN32_FIND_DATAW> entries;
    if (directory.parent != nullptr) {
        if (matchesName(pattern, ".")) entries.push_back(findDataOf(directory, "."));
        if (matchesName(pattern, "..")) entries.push_back(findDataOf(*directory.parent, ".."));
    }
    for (const auto& child : directory.children) {
        if (matchesName(pattern, child.second->name)) {
            entries.push_back(findDataOf(*child.second, child.second->name));
        }
    }
    return entries;
}

// A last part without wildcards names one entry; one with them lists what matches.
HANDLE beginSearch(LPCWSTR pattern, WIN32_FIND_DATAW* first) {
    Lookup found = lookUp(pattern);
    if (found.error != 0) return failWith(found.error, INVALID_HANDLE_VALUE);
    if (!found.parent || found.parsed.namesStream) {
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    auto search = std::make_unique<EntrySearch>();
    if (found.leafName.find_first_of(u"*?") != std::u16string::npos) {
        search->entries = matchingEntries(*found.parent, found.leafName);
    } else if (found.node) {
        search->entries.push_back(findDataOf(*found.node, found.node->name));
    }
    if (search->entries.empty()) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    *first = search->entries[0];
    search->next = 1;
    return addHandle(std::move(search));
}

WIN32_FIND_STREAM_DATA streamDataOf(const Stream& stream) {
    WIN32_FIND_STREAM_DATA data{};
    data.StreamSize = static_cast<int64_t>(stream.data.size());
    std::u16string name = u":" + stream.name + u":$DATA";
    size_t units = std::min(name.size(), sizeof data.cStreamName / sizeof(WCHAR) - 1);
    for (size_t i = 0; i < units; ++i) data.cStreamName[i] = name[i];
    return data;
}

}  // namespace

// Limiting the search to directories is a hint that NTFS does not take: every entry comes. Only
// the basic level is taken: the program never asks for a short name.
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS operation, LPVOID filter, DWORD flags) {
    if (DWORD error = enterCall("FindFirstFileExW")) return failWith(error, INVALID_HANDLE_VALUE);
    if (operation == FindExSearchLimitToDirectories) ++world().calls[DIRECTORY_SEARCHES];
    bool knownOperation =
        operation == FindExSearchNameMatch || operation == FindExSearchLimitToDirectories;
    if (level != FindExInfoBasic || !knownOperation || filter != nullptr ||
        (flags & ~FIND_FIRST_EX_LARGE_FETCH) != 0) {
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    return beginSearch(pattern, static_cast<WIN32_FIND_DATAW*>(data));
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) {
    if (DWORD error = enterCall("FindNextFileW")) return failWith(error, FALSE);
    EntrySearch* search = searchOf<EntrySearch>(handle);
    if (search == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (search->next == search->entries.size()) return failWith(ERROR_NO_MORE_FILES, FALSE);
    *data = search->entries[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    if (DWORD error = enterCall("FindClose")) return failWith(error, FALSE);
    if (searchOf<EntrySearch>(handle) == nullptr && searchOf<StreamSearch>(handle) == nullptr) {
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    }
    world().handles.erase(static_cast<FakeHandle*>(handle));
    return TRUE;
}

// The main data "::$DATA" first (a file has it, a directory not), then the named streams.
HANDLE FindFirstStreamW(LPCWSTR path, STREAM_INFO_LEVELS level, LPVOID data, DWORD flags) {
    if (DWORD error = enterCall("FindFirstStreamW")) return failWith(error, INVALID_HANDLE_VALUE);
    if (level != FindStreamInfoStandard || flags != 0) {
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, INVALID_HANDLE_VALUE);
    if (!found.node || found.parsed.namesStream) {
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    auto search = std::make_unique<StreamSearch>();
    for (const auto& stream : found.node->streams) {
        search->streams.push_back(streamDataOf(*stream.second));
    }
    if (search->streams.empty()) return failWith(ERROR_HANDLE_EOF, INVALID_HANDLE_VALUE);
    *static_cast<WIN32_FIND_STREAM_DATA*>(data) = search->streams[0];
    search->next = 1;
    return addHandle(std::move(search));
}

BOOL FindNextStreamW(HANDLE handle, LPVOID data) {
    if (DWORD error = enterCall("FindNextStreamW")) return failWith(error, FALSE);
    StreamSearch* search = searchOf<StreamSearch>(handle);
    if (search == nullptr) return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (search->next == search->streams.size()) return failWith(ERROR_HANDLE_EOF, FALSE);
    *static_cast<WIN32_FIND_STREAM_DATA*>(data) = search->streams[search->next++];
    return TRUE;
}
