// Directory listings: FindFirstFileA / FindNextFileA / FindClose over opendir and readdir.
//
// A pattern is a directory part and a last component. POSIX names may hold '*' and '?', so a last
// component that names an existing entry is that entry, found by its own name; '*' and '?' are
// wildcards otherwise, and no other character is special (a pattern never goes to fnmatch).
#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/faults.h"
#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/name_pattern.h"
#include "platform/posix/paths.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/reparse_buffer.h"
#include "platform/win32.h"

namespace posix {

// A listing of FindFirstFileA: the open directory, the directory part of the pattern, its last
// component, and whether that component names one entry alone (no wildcard matching).
struct SearchHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::Search;
    SearchHandle() : Handle(KIND) {}
    ~SearchHandle() override {
        if (dir != nullptr) closedir(dir);
    }
    const char* path() const override { return directory.c_str(); }

    DIR* dir = nullptr;
    std::string directory;
    std::string namePattern;
    bool singleEntry = false;
    std::string entryName;  // the entry being examined, and its path (storage kept between them)
    std::string entryPath;
};

}  // namespace posix

namespace {

using posix::SearchHandle;

enum class EntryResult { Filled, Vanished, Failed };

// Everything before the last '/' ("." when there is none, "/" for a name right under the root),
// and what follows it.
void splitPattern(const std::string& pattern, std::string* directory, std::string* name) {
    size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) {
        *directory = ".";
        *name = pattern;
    } else {
        *directory = slash == 0 ? "/" : pattern.substr(0, slash);
        *name = pattern.substr(slash + 1);
    }
}

BOOL failForDirectory(const std::string& directory, int error) {
    return posix::failWith(posix::win32ErrorForListing(error, directory.c_str()));
}

bool vanished(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The path that names entry `name` of the open listing `dir`, in `*path` (whose storage is
// reused from entry to entry): directory and name joined, or, when that would be longer than the
// kernel takes (a directory path near the limit and its ".." entry), the same entry through the
// listing's own descriptor.
void entryPath(const std::string& directory, DIR* dir, const std::string& name,
               std::string* path) {
    path->assign(directory);
    if (path->empty() || path->back() != '/') path->push_back('/');
    path->append(name);
    if (path->size() < MAX_PATH || dir == nullptr) return;
    *path = "/proc/self/fd/" + std::to_string(dirfd(dir)) + "/" + name;
}

// The facts of the entry: relative to the listing's descriptor when it is open (no walk of the
// directory's path for every entry), else by its path.
bool examineListed(DIR* dir, const std::string& name, const std::string& path,
                   posix::EntryFacts* facts) {
    if (dir == nullptr) return posix::readEntryFacts(path.c_str(), facts);
    return posix::readEntryFactsAt(dirfd(dir), name.c_str(), path.c_str(), facts);
}

// The find data of entry `name` of `directory` (listed by `dir`, when open); `*path` is storage
// for its path. Vanished when the entry went away since the directory listed it.
EntryResult fillFindData(const std::string& directory, DIR* dir, const std::string& name,
                         WIN32_FIND_DATAA* data, std::string* path) {
    entryPath(directory, dir, name, path);
    posix::EntryFacts facts;
    if (!examineListed(dir, name, *path, &facts)) {
        return vanished(GetLastError()) ? EntryResult::Vanished : EntryResult::Failed;
    }
    posix::rememberListedEntry(path->c_str(), facts);  // for the open that most often follows
    if (name.size() >= sizeof data->cFileName) {
        posix::failWith(ERROR_FILENAME_EXCED_RANGE);
        return EntryResult::Failed;
    }
    // Everything but the long name buffer, which gets the name and its NUL only: clearing all
    // of its MAX_PATH bytes for every entry would cost more than the rest of this function.
    memset(data, 0, offsetof(WIN32_FIND_DATAA, cFileName));
    memset(data->cAlternateFileName, 0, sizeof data->cAlternateFileName);
    data->dwFileAttributes = facts.attributes;
    // struct stat has no birth time; the last write stands in for creation, as everywhere in
    // this layer.
    data->ftCreationTime = posix::fileTimeFromTimespec(facts.st.st_mtim);
    data->ftLastAccessTime = posix::fileTimeFromTimespec(facts.st.st_atim);
    data->ftLastWriteTime = posix::fileTimeFromTimespec(facts.st.st_mtim);
    if (S_ISREG(facts.st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(facts.st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    if (S_ISLNK(facts.st.st_mode)) {
        std::string buffer;
        int error = 0;
        if (!posix::readReparseBuffer(*path, facts.onNtfs3g, &buffer, &error)) {
            if (error == ENOENT) return EntryResult::Vanished;
            posix::failWithErrno(error);
            return EntryResult::Failed;
        }
        data->dwReserved0 = posix::reparseTagOf(buffer);
    }
    memcpy(data->cFileName, name.data(), name.size());
    data->cFileName[name.size()] = '\0';
    return EntryResult::Filled;
}

// Reads on until the next entry that matches (skipping the one already reported by its own
// name). FALSE with ERROR_NO_MORE_FILES at the end of the directory.
BOOL nextMatch(SearchHandle* search, WIN32_FIND_DATAA* data) {
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(search->dir);
        if (entry == nullptr) {
            if (errno != 0) return posix::failWithErrno();
            return posix::failWith(ERROR_NO_MORE_FILES);
        }
        std::string& name = search->entryName;
        name.assign(entry->d_name);
        if (search->singleEntry && name == search->namePattern) continue;
        if (!posix::nameMatchesPattern(name, search->namePattern)) continue;
        switch (fillFindData(search->directory, search->dir, name, data, &search->entryPath)) {
        case EntryResult::Filled:
            return TRUE;
        case EntryResult::Vanished:
            continue;
        case EntryResult::Failed:
            return FALSE;
        }
    }
}

void releaseSearch(SearchHandle* search) { delete search; }

// Opens the listing of `search->directory` for wildcard matching.
bool openListing(SearchHandle* search) {
    search->dir = opendir(search->directory.c_str());
    if (search->dir == nullptr) {
        failForDirectory(search->directory, errno);
        return false;
    }
    return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    posix::forgetListedEntry();
    if (posix::injectedFailure("FindFirstFileA", pattern)) return INVALID_HANDLE_VALUE;
    if (pattern == nullptr || data == nullptr) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    SearchHandle* search = new SearchHandle;
    splitPattern(pattern, &search->directory, &search->namePattern);
    const std::string& name = search->namePattern;

    struct stat st {};
    bool literalExists = !name.empty() && lstat(posix::joinPath(search->directory, name).c_str(), &st) == 0;
    int lstatError = errno;
    bool found = false;
    if (name.empty()) {
        failForDirectory(search->directory, ENOENT);  // "dir/" names no entry
    } else if (literalExists) {
        // The entry of that very name comes first. When the name also reads as a pattern, the
        // other entries it matches follow, so that "dir/*" still lists a whole directory that
        // happens to hold an entry named "*".
        search->singleEntry = true;
        EntryResult first = fillFindData(search->directory, nullptr, name, data,
                                         &search->entryPath);
        if (first == EntryResult::Failed) {
            // the last error is set
        } else if (!posix::hasWildcard(name)) {
            found = first == EntryResult::Filled;
            if (!found) posix::failWith(ERROR_FILE_NOT_FOUND);
        } else if (openListing(search)) {
            found = first == EntryResult::Filled || nextMatch(search, data);
        }
    } else if (!posix::hasWildcard(name)) {
        failForDirectory(search->directory, lstatError);
    } else if (openListing(search)) {
        found = nextMatch(search, data);
    }
    if (!found) {
        if (GetLastError() == ERROR_NO_MORE_FILES) posix::failWith(ERROR_FILE_NOT_FOUND);
        releaseSearch(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    SearchHandle* search = posix::handleAs<SearchHandle>(handle);
    if (search == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    posix::forgetListedEntry();
    if (posix::injectedFailure("FindNextFileA", search->directory.c_str())) return FALSE;
    if (data == nullptr) return posix::failWith(ERROR_INVALID_PARAMETER);
    if (search->dir == nullptr) return posix::failWith(ERROR_NO_MORE_FILES);
    return nextMatch(search, data);
}

BOOL FindClose(HANDLE handle) {
    SearchHandle* search = posix::handleAs<SearchHandle>(handle);
    if (search == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    posix::forgetListedEntry();
    // The search is released even when a fault is injected: the caller never closes it twice.
    bool fails = posix::injectedFailure("FindClose", search->directory.c_str());
    releaseSearch(search);
    return fails ? FALSE : TRUE;
}
