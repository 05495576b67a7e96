// The walker keeps one open search per level in fixed arrays and moves between levels by
// updating indexes, so a walk never recurses and never allocates, whatever the tree looks like.
#include "walk/tree_walker.h"

#include "platform/path_scan.h"

namespace {

const char SEPARATOR_TEXT[] = {platform::APPENDED_SEPARATOR, '\0'};
const char WILDCARD_TEXT[] = "*";

// A directory the walk enters. A junction, a directory link or a mount point stands for another
// name: it is reported, never entered, so no walk leaves the tree or goes round in it. Other
// reparse points (cloud-sync placeholders, deduplicated files) are ordinary directories.
bool isDirectoryEntry(const WIN32_FIND_DATAA& entry) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    bool nameSurrogate = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                         IsReparseTagNameSurrogate(entry.dwReserved0);
    return !nameSurrogate;
}

}  // namespace

TreeWalker::TreeWalker()
    : reportedName(nullptr), cursor(walkPath), limit(walkPath + MAX_PATH), reportFlags(0),
      reportedDepth(0),
      depth(-1), keepRootName(0), errorCode(0), listDirectoriesOnly(false), stoppedInPath(false) {
    walkPath[0] = '\0';
    for (int32_t level = 0; level < WALK_MAX_LEVELS; ++level) {
        searchHandles[level] = INVALID_HANDLE_VALUE;
        pathEnd[level] = walkPath;
        nameStart[level] = walkPath;
        levelState[level] = LEVEL_UNOPENED;
    }
}

TreeWalker::~TreeWalker() { close(); }

bool TreeWalker::appendToPath(const char* s) {
    if (cursor == limit) {
        errorCode = WALK_PATH_TOO_LONG;
        return false;
    }
    for (;;) {
        char c = *s++;
        if (c == '\0') {
            *cursor = '\0';
            return true;
        }
        *cursor++ = c;
        // The last slot is kept for the NUL: a path never fills the whole buffer.
        if (cursor == limit) {
            errorCode = WALK_PATH_TOO_LONG;
            return false;
        }
    }
}

bool TreeWalker::start(const char* pattern, bool directoriesOnly) {
    if (depth != -1) return false;
    listDirectoriesOnly = directoriesOnly;
    passingOver = false;
    reportedDepth = 0;
    reportFlags = 0;
    errorCode = 0;
    stoppedInPath = false;
    cursor = walkPath;
    if (!appendToPath(pattern)) return false;
    // A pattern that names a directory part alone lists that directory's entries.
    int32_t patternLength = static_cast<int32_t>(cursor - walkPath);
    if (platform::endsInDirectorySeparator(walkPath, patternLength) &&
        !appendToPath(WILDCARD_TEXT)) {
        return false;
    }

    // Whole characters: the second byte of a double-byte character may be a backslash.
    char* name = walkPath + platform::lastSeparatorIndex(walkPath, patternLength) + 1;

    depth = 0;
    nameStart[0] = name;
    keepRootName = 0;
    levelState[0] = LEVEL_UNOPENED;
    searchHandles[0] = INVALID_HANDLE_VALUE;
    // "." and ".." as the whole pattern (or right after a drive) name a directory whose listed
    // name is its real one; its reports keep the text the caller gave so the paths stay usable.
    bool atRoot = name == walkPath || platform::isDriveColon(name[-1]);
    if (atRoot && platform::isSelfOrParentName(name)) keepRootName = 1;
    return true;
}

bool TreeWalker::next() {
    if (depth == -1) {
        reportedName = nullptr;
        return false;
    }
    reportFlags = 0;
    // A failed walk stays failed: the levels' state no longer describes open searches.
    if (errorCode != 0) return false;

    if (!moveBetweenLevels()) return false;
    if (depth == -1) {
        reportFlags = STEP_END;
        return false;
    }

    int32_t level = depth;
    reportedDepth = level;
    if (levelState[level] == LEVEL_UNOPENED) {
        searchHandles[level] = openListing(level);
        if (searchHandles[level] == INVALID_HANDLE_VALUE) {
            levelState[level] = LEVEL_UNLISTABLE;
            if (level == 0) {
                errorCode = WALK_ROOT_UNLISTABLE;
                return false;
            }
            reportFlags = STEP_UNLISTABLE;
            return true;
        }
        levelState[level] = LEVEL_FIRST;
    } else if (levelState[level] == LEVEL_FIRST) {
        levelState[level] = LEVEL_LISTING;
    }
    return readNextEntry(level);
}

HANDLE TreeWalker::openListing(int32_t level) {
    if (!listDirectoriesOnly) return FindFirstFileA(walkPath, &findData[level]);
    return FindFirstFileExA(walkPath, FindExInfoBasic, &findData[level],
                            FindExSearchLimitToDirectories, nullptr, 0);
}

// Enters the directory reported at the last step, or leaves a level whose listing is over.
bool TreeWalker::moveBetweenLevels() {
    int32_t level = depth;
    bool enter = !passingOver;
    passingOver = false;
    if (enter && levelState[level] > 0 && isDirectoryEntry(findData[level])) {
        if (level + 1 >= WALK_MAX_LEVELS) {
            errorCode = WALK_TOO_DEEP;
            return stopAt(pathEnd[level]);
        }
        cursor = pathEnd[level];
        if (!appendToPath(SEPARATOR_TEXT)) return stopAt(pathEnd[level]);
        depth = level + 1;
        nameStart[depth] = cursor;
        levelState[depth] = LEVEL_UNOPENED;
        searchHandles[depth] = INVALID_HANDLE_VALUE;
        return appendToPath(WILDCARD_TEXT) || stopAt(pathEnd[level]);
    }
    if (levelState[level] < 0) {
        depth = level - 1;
        *(depth == -1 ? walkPath : pathEnd[depth]) = '\0';
    }
    return true;
}

// Reads past "." and ".." to the level's next entry and reports it, or the end of the listing.
bool TreeWalker::readNextEntry(int32_t level) {
    WIN32_FIND_DATAA& entry = findData[level];
    bool haveFirstEntry = levelState[level] == LEVEL_FIRST;
    for (;;) {
        if (haveFirstEntry) {
            haveFirstEntry = false;
        } else if (!FindNextFileA(searchHandles[level], &entry)) {
            return finishListing(level);
        }
        if (!platform::isSelfOrParentName(entry.cFileName)) return reportEntry(level);
    }
}

bool TreeWalker::finishListing(int32_t level) {
    bool readFailed = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(searchHandles[level]);
    searchHandles[level] = INVALID_HANDLE_VALUE;
    if (readFailed) {
        reportedName = nullptr;
        errorCode = WALK_READ_FAILED;
        return stopAt(endOfListedDirectory(level));
    }
    if (levelState[level] == LEVEL_FIRST) {
        levelState[level] = LEVEL_EMPTY;
        return true;
    }
    levelState[level] = LEVEL_DONE;
    if (level == 0) {
        walkPath[0] = '\0';
        reportedName = walkPath;
    } else {
        *pathEnd[level - 1] = '\0';
        reportedName = findData[level - 1].cFileName;
    }
    reportFlags = STEP_DIR_DONE;
    return true;
}

bool TreeWalker::reportEntry(int32_t level) {
    WIN32_FIND_DATAA& entry = findData[level];
    cursor = nameStart[level];
    if (level == 0 && keepRootName) {
        while (*cursor != '\0') ++cursor;
    } else if (!appendToPath(entry.cFileName)) {
        return stopAt(endOfListedDirectory(level));
    }
    pathEnd[level] = cursor;
    reportedName = entry.cFileName;
    reportFlags = isDirectoryEntry(entry) ? STEP_DIRECTORY : STEP_FILE;
    if (levelState[level] == LEVEL_FIRST) reportFlags |= STEP_FIRST;
    return true;
}

void TreeWalker::close() {
    for (int32_t level = depth; level >= 0; --level) {
        if (searchHandles[level] != INVALID_HANDLE_VALUE) {
            FindClose(searchHandles[level]);
            searchHandles[level] = INVALID_HANDLE_VALUE;
        }
    }
    depth = -1;
    reportFlags = 0;
}

// Where the path of the directory that `level` lists ends: after its name.
char* TreeWalker::endOfListedDirectory(int32_t level) const {
    if (level != 0) return pathEnd[level - 1];
    // The root's separator goes, as no other directory's path shows one, but a root of "/".
    char* end = nameStart[0];
    int32_t length = static_cast<int32_t>(end - walkPath);
    if (length > 1 && platform::endsInDirectorySeparator(walkPath, length)) --end;
    return end;
}

// A failed walk leaves in path() the directory where it stopped, for the error line.
bool TreeWalker::stopAt(char* end) {
    *end = '\0';
    stoppedInPath = true;
    return false;
}

bool TreeWalker::failed(int32_t* code) const {
    if (code) *code = errorCode;
    return errorCode != 0;
}
