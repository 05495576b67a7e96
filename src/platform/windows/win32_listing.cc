// Searches of a directory, or of one entry, through FindFirstFileExW.
#include <string>

#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

// What a unit that is no character (a lone surrogate) stands as in the name given to the core.
// No Windows name holds '?', so the core tells such a name and never opens it.
constexpr WCHAR UNCARRIED_UNIT = u'?';

// The listed name in UTF-8; a unit that does not convert becomes UNCARRIED_UNIT.
void takeName(const WCHAR* name, std::string* out) {
    int32_t units = static_cast<int32_t>(std::char_traits<WCHAR>::length(name));
    if (narrowToUtf8(name, units, out)) return;
    std::basic_string<WCHAR> carried(name, static_cast<size_t>(units));
    replaceLoneSurrogates(&carried, UNCARRIED_UNIT);
    narrowToUtf8(carried.c_str(), units, out);
}

HANDLE findFirst(const char* pattern, FINDEX_SEARCH_OPS operation, WIN32_FIND_DATAW* first) {
    SystemPath wide;
    if (!wide.set(pattern)) return INVALID_HANDLE_VALUE;
    return FindFirstFileExW(wide.c_str(), FindExInfoBasic, first, operation, nullptr, 0);
}

class Win32Listing final : public DirectoryListing {
public:
    Win32Listing(HANDLE search, const WIN32_FIND_DATAW& first) : search_(search), data_(first) {}
    ~Win32Listing() override { FindClose(search_); }

    Status next(ListedEntry* entry) override {
        if (firstTaken_ && !FindNextFileW(search_, &data_)) return lastErrorStatus();
        firstTaken_ = true;
        takeName(data_.cFileName, &name_);
        entry->name = name_.c_str();
        entry->nameLength = static_cast<uint32_t>(name_.size());
        entry->facts = EntryFacts{};
        entry->facts.attributes = data_.dwFileAttributes;
        entry->facts.lastWriteTime = fileTimeOf(data_.ftLastWriteTime);
        if (data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            entry->facts.reparseTag = data_.dwReserved0;
        }
        return Status::success();
    }

private:
    HANDLE search_;
    WIN32_FIND_DATAW data_;
    std::string name_;
    bool firstTaken_ = false;
};

}  // namespace

Status Win32FileSystem::search(const char* pattern, bool directoriesOnly,
                               std::unique_ptr<DirectoryListing>* out) {
    WIN32_FIND_DATAW first;
    FINDEX_SEARCH_OPS operation =
        directoriesOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch;
    HANDLE search = findFirst(pattern, operation, &first);
    if (search == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new Win32Listing(search, first));
    return Status::success();
}

bool Win32FileSystem::nameStandsForAnother(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == static_cast<char>(UNCARRIED_UNIT)) return true;
    }
    return false;
}

bool Win32FileSystem::reparseTag(const char* path, uint32_t* tag) {
    WIN32_FIND_DATAW found;
    HANDLE search = findFirst(path, FindExSearchNameMatch, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse) *tag = found.dwReserved0;
    FindClose(search);
    return reparse;
}

}  // namespace platform
