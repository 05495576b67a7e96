// Searches of a directory, or of one entry, through FindFirstFile.
#include <string.h>

#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

class Win32Listing final : public DirectoryListing {
public:
    Win32Listing(HANDLE search, const WIN32_FIND_DATAA& first) : search_(search), data_(first) {}
    ~Win32Listing() override { FindClose(search_); }

    Status next(ListedEntry* entry) override {
        if (firstTaken_ && !FindNextFileA(search_, &data_)) return lastErrorStatus();
        firstTaken_ = true;
        entry->name = data_.cFileName;
        entry->nameLength = static_cast<uint32_t>(strlen(data_.cFileName));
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
    WIN32_FIND_DATAA data_;
    bool firstTaken_ = false;
};

}  // namespace

Status Win32FileSystem::search(const char* pattern, bool directoriesOnly,
                               std::unique_ptr<DirectoryListing>* out) {
    WIN32_FIND_DATAA first;
    HANDLE search = directoriesOnly ? FindFirstFileExA(pattern, FindExInfoBasic, &first,
                                                       FindExSearchLimitToDirectories, nullptr, 0)
                                    : FindFirstFileA(pattern, &first);
    if (search == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new Win32Listing(search, first));
    return Status::success();
}

bool Win32FileSystem::reparseTag(const char* path, uint32_t* tag) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse) *tag = found.dwReserved0;
    FindClose(search);
    return reparse;
}

}  // namespace platform
