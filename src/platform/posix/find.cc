// Directory listings: FindFirstFileA / FindFirstFileExA / FindNextFileA / FindClose over opendir
// and readdir.
//
// A pattern is a directory part and a last component. POSIX names may hold '*' and '?', so a last
// component that names an existing entry is that entry, found by its own name; '*' and '?' are
// wildcards otherwise, and no other character is special (a pattern never goes to fnmatch).
//
// The subdirectories a whole listing ("dir/*") of a directory met are kept for the next listing
// of it that wants only its subdirectories (listing_cache.h); such a listing reads the directory
// itself only when none is kept and its link count does not already say that it has none, and
// then examines only the entries that the directory says are directories (d_type).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/entry_facts.h"
#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/listing_cache.h"
#include "platform/posix/paths.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/reparse_buffer.h"
#include "platform/posix/stream_listed_facts.h"
#include "platform/name_match.h"
#include "platform/win32.h"

namespace posix {

// A listing: the open directory (or the kept listing it replays), the directory part of the
// pattern, its last component, and whether that component names one entry alone.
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
    bool everyName = false;  // the last component is "*": no name needs matching
    bool directoriesOnly = false;  // FindExSearchLimitToDirectories
    // The facts of "." that the look at the directory's link count examined, for the reading of
    // the directory that follows when it may have subdirectories: "." is examined once.
    bool dotExamined = false;
    EntryFacts dotFacts;
    std::string entryPath;  // the entry being examined (storage kept between entries)
    size_t entryPathPrefix = 0;  // the length of the directory and '/' it starts with (0: none)

    // A whole listing records its entries, to keep them at its end; a listing that found one
    // kept replays it.
    bool recording = false;
    // A whole listing takes the facts of the files whose streams were just listed
    // (stream_listed_facts.h).
    bool recallsStreamListed = false;
    std::vector<ListedEntry> recorded;
    bool replaying = false;
    std::vector<ListedEntry> replay;
    size_t replayNext = 0;
};

}  // namespace posix

namespace {

// A listed name against the search's last component; names compare exactly, as on Linux.
bool matchesPattern(std::string_view name, const std::string& pattern) {
    return platform::nameMatchesPattern(name.data(), static_cast<int32_t>(name.size()),
                                        pattern.data(), static_cast<int32_t>(pattern.size()));
}

using posix::FindFacts;
using posix::SearchHandle;

enum class EntryResult { Filled, Vanished, Failed, Skipped };

// The pattern's directory part and last component (paths.h: splitAtLastSlash).
void splitPattern(const std::string& pattern, std::string* directory, std::string* name) {
    std::string_view directoryPart, namePart;
    posix::splitAtLastSlash(pattern, &directoryPart, &namePart);
    directory->assign(directoryPart);
    name->assign(namePart);
}

BOOL failForDirectory(const std::string& directory, int error) {
    return posix::failWith(posix::win32ErrorForListing(error, directory.c_str()));
}

bool vanished(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The path that names entry `name` of the open listing `dir`, in `search->entryPath`, which
// keeps the directory part from entry to entry: directory and name joined, or, when that would be
// longer than the kernel takes (a directory path near the limit and its ".." entry), the same
// entry through the listing's own descriptor.
void entryPath(SearchHandle* search, DIR* dir, std::string_view name) {
    std::string* path = &search->entryPath;
    if (search->entryPathPrefix == 0) {
        path->assign(search->directory);
        if (path->empty() || path->back() != '/') path->push_back('/');
        search->entryPathPrefix = path->size();
    }
    path->resize(search->entryPathPrefix + name.size());
    memcpy(&(*path)[search->entryPathPrefix], name.data(), name.size());
    if (path->size() < MAX_PATH || dir == nullptr) return;
    *path = "/proc/self/fd/" + std::to_string(dirfd(dir)) + "/";
    path->append(name);
    search->entryPathPrefix = 0;  // the next entry puts the directory back first
}

// The facts of the entry: relative to the listing's descriptor when it is open (no walk of the
// directory's path for every entry), else by its path.
// `name` ends in a NUL.
bool examineListed(DIR* dir, std::string_view name, const std::string& path,
                   posix::EntryFacts* facts) {
    if (dir == nullptr) return posix::readEntryFacts(path.c_str(), facts);
    return posix::readEntryFactsAt(dirfd(dir), name.data(), path.c_str(), facts);
}

// The facts of "." when the look at the directory's link count examined it a moment ago.
bool takeExaminedDot(SearchHandle* search, std::string_view name, posix::EntryFacts* facts) {
    if (!search->dotExamined || name != ".") return false;
    search->dotExamined = false;
    *facts = search->dotFacts;
    return true;
}

// The find data of entry `name` of the search's directory (listed by `dir`, when open), its path
// left in `search->entryPath`. Vanished when the entry went away since the directory listed it.
EntryResult examineEntry(SearchHandle* search, DIR* dir, std::string_view name,
                         FindFacts* found) {
    entryPath(search, dir, name);
    if (search->recallsStreamListed &&
        posix::recallStreamListedFacts(search->directory, name, found)) {
        posix::forgetListedEntry();  // no whole facts for an open that follows
        return EntryResult::Filled;
    }
    const std::string* path = &search->entryPath;
    posix::EntryFacts facts;
    if (!takeExaminedDot(search, name, &facts) && !examineListed(dir, name, *path, &facts)) {
        return vanished(GetLastError()) ? EntryResult::Vanished : EntryResult::Failed;
    }
    posix::rememberListedEntry(path->c_str(), facts);  // for the open that most often follows
    *found = findFactsOf(facts);
    if (S_ISLNK(facts.st.st_mode)) {
        std::string buffer;
        int error = 0;
        if (!posix::readReparseBuffer(*path, facts.onNtfs3g, &buffer, &error)) {
            if (error == ENOENT) return EntryResult::Vanished;
            posix::failWithErrno(error);
            return EntryResult::Failed;
        }
        found->reparseTag = posix::reparseTagOf(buffer);
    }
    return EntryResult::Filled;
}

EntryResult copyToFindData(std::string_view name, const FindFacts& f, WIN32_FIND_DATAA* data) {
    if (name.size() >= sizeof data->cFileName) {
        posix::failWith(ERROR_FILENAME_EXCED_RANGE);
        return EntryResult::Failed;
    }
    // Everything but the long name buffer, which gets the name and its NUL only: clearing all
    // of its MAX_PATH bytes for every entry would cost more than the rest of this function.
    memset(data, 0, offsetof(WIN32_FIND_DATAA, cFileName));
    memset(data->cAlternateFileName, 0, sizeof data->cAlternateFileName);
    data->dwFileAttributes = f.attributes;
    data->ftCreationTime = f.creation;
    data->ftLastAccessTime = f.access;
    data->ftLastWriteTime = f.write;
    data->nFileSizeHigh = f.sizeHigh;
    data->nFileSizeLow = f.sizeLow;
    data->dwReserved0 = f.reparseTag;
    memcpy(data->cFileName, name.data(), name.size());
    data->cFileName[name.size()] = '\0';
    return EntryResult::Filled;
}

// Examines the entry and reports it, unless a listing of directories only meets something else.
// `name` ends in a NUL.
EntryResult reportEntry(SearchHandle* search, DIR* dir, std::string_view name,
                        WIN32_FIND_DATAA* data) {
    FindFacts found;
    EntryResult examined = examineEntry(search, dir, name, &found);
    if (examined != EntryResult::Filled) return examined;
    // Only a listing of directories takes a kept listing: the other entries need no keeping.
    if (search->recording && (found.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (search->recorded.size() < posix::CACHED_LISTING_ENTRIES) {
            search->recorded.emplace_back();
            search->recorded.back().name = name;
            search->recorded.back().facts = found;
        } else {
            search->recording = false;  // too large to keep: it will be listed again
            search->recorded = std::vector<posix::ListedEntry>();
        }
    }
    if (search->directoriesOnly && !(found.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return EntryResult::Skipped;
    }
    return copyToFindData(name, found, data);
}

// Whether readdir's type tells that the entry is no directory (and so needs no examination in a
// listing of directories only). DT_UNKNOWN tells nothing.
bool surelyNoDirectory(unsigned char type) { return type != DT_DIR && type != DT_UNKNOWN; }

// The next entry of a kept listing that the search wants.
BOOL nextReplayed(SearchHandle* search, WIN32_FIND_DATAA* data) {
    while (search->replayNext < search->replay.size()) {
        const posix::ListedEntry& entry = search->replay[search->replayNext++];
        if (search->directoriesOnly && !(entry.facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            continue;
        }
        return copyToFindData(entry.name, entry.facts, data) == EntryResult::Filled;
    }
    return posix::failWith(ERROR_NO_MORE_FILES);
}

// The end of a listing read from the directory: a whole one is kept for the next listing.
BOOL finishListing(SearchHandle* search) {
    if (search->recording) {
        posix::keepListing(search->directory, std::move(search->recorded));
        search->recording = false;
    }
    return posix::failWith(ERROR_NO_MORE_FILES);
}

// Reads on until the next entry that matches (skipping the one already reported by its own
// name). FALSE with ERROR_NO_MORE_FILES at the end of the directory.
BOOL nextMatch(SearchHandle* search, WIN32_FIND_DATAA* data) {
    if (search->replaying) return nextReplayed(search, data);
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(search->dir);
        if (entry == nullptr) {
            if (errno != 0) return posix::failWithErrno();
            return finishListing(search);
        }
        std::string_view name(entry->d_name);
        if (search->singleEntry && name == search->namePattern) continue;
        if (!search->everyName && !matchesPattern(name, search->namePattern)) continue;
        if (search->directoriesOnly && surelyNoDirectory(entry->d_type)) continue;
        switch (reportEntry(search, search->dir, name, data)) {
        case EntryResult::Filled:
            return TRUE;
        case EntryResult::Vanished:
        case EntryResult::Skipped:
            continue;
        case EntryResult::Failed:
            return FALSE;
        }
    }
}

void releaseSearch(SearchHandle* search) {
    if (search->recallsStreamListed) posix::finishStreamListedFacts(search->directory);
    delete search;
}

// Opens the listing of `search->directory` for wildcard matching.
bool openListing(SearchHandle* search) {
    search->dir = opendir(search->directory.c_str());
    if (search->dir == nullptr) {
        failForDirectory(search->directory, errno);
        return false;
    }
    return true;
}

// The facts of the dot entry `name` ("." or "..") of the search's directory, examined by the path
// a listing would examine it by, so that its name, not the directory's own, decides the hidden
// bit. False when it cannot be examined (the last error is left alone).
bool examineDotEntry(SearchHandle* search, const char* name, posix::EntryFacts* facts) {
    entryPath(search, nullptr, name);
    int error = 0;
    return posix::examineEntry(search->entryPath.c_str(), false, facts, &error);
}

// A directory whose link count is 2, on a file system where that count is 2 plus its number of
// subdirectories, has none: a listing of its directories only holds "." and ".." alone. They are
// examined as the listing would examine them and replayed, and the directory is neither opened
// nor read. False, leaving the directory to be read as always, when that count tells nothing,
// and when this process may not read the directory (its listing then fails as it always did).
bool listLeafDirectoriesOnly(SearchHandle* search) {
    posix::EntryFacts& self = search->dotFacts;
    if (!examineDotEntry(search, ".", &self)) return false;
    search->dotExamined = true;  // kept for the reading, should the directory need one
    if (self.st.st_nlink != 2 || !posix::linksCountSubdirectories(self.st.st_dev)) return false;
    if (faccessat(AT_FDCWD, search->directory.c_str(), R_OK, AT_EACCESS) != 0) return false;
    posix::EntryFacts parent;
    if (!examineDotEntry(search, "..", &parent)) return false;
    search->replay.resize(2);
    search->replay[0].name = ".";
    search->replay[0].facts = posix::findFactsOf(self);
    search->replay[1].name = "..";
    search->replay[1].facts = posix::findFactsOf(parent);
    search->replaying = true;
    return true;
}

// Starts the wildcard matching over the directory's entries: read from the directory, but for a
// listing of a leaf's directories only.
bool startListing(SearchHandle* search) {
    if (search->directoriesOnly && search->everyName && listLeafDirectoriesOnly(search)) {
        return true;
    }
    return openListing(search);
}

bool isWholeListing(const std::string& name) { return name == "*"; }

// The first entry of the search: of a kept listing when one is there for a listing of
// directories only, else from the directory itself.
bool findFirst(SearchHandle* search, WIN32_FIND_DATAA* data) {
    const std::string& name = search->namePattern;
    if (search->directoriesOnly && isWholeListing(name) &&
        posix::takeListing(search->directory, &search->replay)) {
        search->replaying = true;
        return nextMatch(search, data);
    }
    search->recording = !search->directoriesOnly && isWholeListing(name);
    if (search->recording) {
        search->recorded.reserve(posix::RECORDED_ENTRIES_RESERVED);
        posix::claimStreamListedFacts(search->directory);
        search->recallsStreamListed = true;
    }
    struct stat st {};
    bool literalExists =
        !name.empty() && lstat(posix::joinPath(search->directory, name).c_str(), &st) == 0;
    int lstatError = errno;
    if (name.empty()) return failForDirectory(search->directory, ENOENT);  // "dir/" names no entry
    if (!literalExists) {
        if (!platform::hasWildcard(name.data(), static_cast<int32_t>(name.size()))) return failForDirectory(search->directory, lstatError);
        return startListing(search) && nextMatch(search, data);
    }
    // The entry of that very name comes first, whatever it is. When the name also reads as a
    // pattern, the other entries it matches follow, so that "dir/*" still lists a whole
    // directory that happens to hold an entry named "*".
    search->singleEntry = true;
    bool directoriesOnly = search->directoriesOnly;
    search->directoriesOnly = false;
    EntryResult first = reportEntry(search, nullptr, name, data);
    search->directoriesOnly = directoriesOnly;
    if (first == EntryResult::Failed) return false;  // the last error is set
    if (!platform::hasWildcard(name.data(), static_cast<int32_t>(name.size()))) {
        return first == EntryResult::Filled || posix::failWith(ERROR_FILE_NOT_FOUND);
    }
    return startListing(search) && (first == EntryResult::Filled || nextMatch(search, data));
}

HANDLE findFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* data, bool directoriesOnly) {
    posix::forgetListedEntry();
    if (posix::injectedFailure("FindFirstFileA", pattern)) return INVALID_HANDLE_VALUE;
    if (pattern == nullptr || data == nullptr) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    SearchHandle* search = new SearchHandle;
    splitPattern(pattern, &search->directory, &search->namePattern);
    search->directoriesOnly = directoriesOnly;
    search->everyName = isWholeListing(search->namePattern);
    if (!findFirst(search, data)) {
        if (GetLastError() == ERROR_NO_MORE_FILES) posix::failWith(ERROR_FILE_NOT_FOUND);
        releaseSearch(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    return findFirstFile(pattern, data, false);
}

HANDLE FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                        FINDEX_SEARCH_OPS operation, LPVOID filter, DWORD flags) {
    if ((level != FindExInfoStandard && level != FindExInfoBasic) ||
        (operation != FindExSearchNameMatch && operation != FindExSearchLimitToDirectories) ||
        filter != nullptr || (flags & ~FIND_FIRST_EX_LARGE_FETCH) != 0) {
        posix::failWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return findFirstFile(pattern, static_cast<WIN32_FIND_DATAA*>(data),
                         operation == FindExSearchLimitToDirectories);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    SearchHandle* search = posix::handleAs<SearchHandle>(handle);
    if (search == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    posix::forgetListedEntry();
    if (posix::injectedFailure("FindNextFileA", search->directory.c_str())) return FALSE;
    if (data == nullptr) return posix::failWith(ERROR_INVALID_PARAMETER);
    if (search->dir == nullptr && !search->replaying) return posix::failWith(ERROR_NO_MORE_FILES);
    return nextMatch(search, data);
}

BOOL FindClose(HANDLE handle) {
    if (posix::closeStreamSearch(handle)) return TRUE;
    SearchHandle* search = posix::handleAs<SearchHandle>(handle);
    if (search == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    posix::forgetListedEntry();
    // The search is released even when a fault is injected: the caller never closes it twice.
    bool fails = posix::injectedFailure("FindClose", search->directory.c_str());
    releaseSearch(search);
    return fails ? FALSE : TRUE;
}
