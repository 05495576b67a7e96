// The walker keeps one open search per level in fixed arrays and moves between levels by
// updating indexes, so a walk never recurses, whatever the tree looks like. The one path it
// builds is a string that keeps its room from entry to entry.
#include "walk/tree_walker.h"

#include "platform/path_scan.h"

namespace {

const char SEPARATOR_TEXT[] = {platform::APPENDED_SEPARATOR, '\0'};
const char WILDCARD_TEXT[] = "*";

// Room the path starts with: most paths never need more.
constexpr size_t INITIAL_PATH_ROOM = 512;

// A directory the walk enters. A junction, a directory link or a mount point stands for another
// name: it is reported, never entered, so no walk leaves the tree or goes round in it. Other
// reparse points (cloud-sync placeholders, deduplicated files) are ordinary directories.
bool isDirectoryEntry(const platform::ListedEntry& entry) {
    uint32_t attributes = entry.facts.attributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    bool nameSurrogate = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                         platform::isNameSurrogateTag(entry.facts.reparseTag);
    return !nameSurrogate;
}

}  // namespace

TreeWalker::TreeWalker(platform::FileSystem& files)
    : files_(files),
      reportedName_(nullptr),
      reportFlags_(0),
      reportedDepth_(0),
      depth_(-1),
      keepRootName_(0),
      errorCode_(0),
      listDirectoriesOnly_(false),
      stoppedInPath_(false) {
    walkPath_.reserve(INITIAL_PATH_ROOM);
    for (int32_t level = 0; level < WALK_MAX_LEVELS; ++level) {
        pathEnd_[level] = 0;
        nameStart_[level] = 0;
        levelState_[level] = LEVEL_UNOPENED;
    }
}

TreeWalker::~TreeWalker() { close(); }

// Whether the first `length` bytes of walkPath are a path the system takes.
bool TreeWalker::fits(size_t length) const {
    return files_.pathFits(walkPath_.c_str(), static_cast<uint32_t>(length));
}

// Appends `s` to walkPath whole, even when the result is too long for the system: an entry that
// is skipped is reported by its whole path.
bool TreeWalker::appendToPath(const char* s) {
    walkPath_ += s;
    return fits(walkPath_.size());
}

bool TreeWalker::start(const char* pattern, bool directoriesOnly) {
    if (depth_ != -1) return false;
    listDirectoriesOnly_ = directoriesOnly;
    passingOver_ = false;
    reportedDepth_ = 0;
    reportFlags_ = 0;
    errorCode_ = 0;
    stoppedInPath_ = false;
    walkPath_.clear();
    // A pattern that names a directory part alone lists that directory's entries.
    bool patternFits = appendToPath(pattern);
    int32_t patternLength = static_cast<int32_t>(walkPath_.size());
    if (patternFits && platform::endsInDirectorySeparator(walkPath_.c_str(), patternLength)) {
        patternFits = appendToPath(WILDCARD_TEXT);
    }
    if (!patternFits) {
        errorCode_ = WALK_PATH_TOO_LONG;
        return false;
    }

    // Whole characters: the second byte of a double-byte character may be a backslash.
    size_t name = platform::lastSeparatorIndex(walkPath_.c_str(), patternLength) + 1;
    const char* nameText = walkPath_.c_str() + name;

    depth_ = 0;
    nameStart_[0] = name;
    keepRootName_ = 0;
    levelState_[0] = LEVEL_UNOPENED;
    listings_[0].reset();
    // "." and ".." as the whole pattern (or right after a drive) name a directory whose listed
    // name is its real one; its reports keep the text the caller gave so the paths stay usable.
    bool atRoot = name == 0 || platform::isDriveColon(nameText[-1]);
    if (atRoot && platform::isSelfOrParentName(nameText)) keepRootName_ = 1;
    return true;
}

bool TreeWalker::next() {
    if (depth_ == -1) {
        reportedName_ = nullptr;
        return false;
    }
    reportFlags_ = 0;
    // A failed walk stays failed: the levels' state no longer describes open searches.
    if (errorCode_ != 0) return false;

    if (!moveBetweenLevels()) return false;
    if (reportFlags_ & STEP_TOO_LONG) return true;
    if (depth_ == -1) {
        reportFlags_ = STEP_END;
        return false;
    }

    int32_t level = depth_;
    reportedDepth_ = level;
    if (levelState_[level] == LEVEL_UNOPENED) {
        if (!openListing(level)) {
            levelState_[level] = LEVEL_UNLISTABLE;
            if (level == 0) {
                errorCode_ = WALK_ROOT_UNLISTABLE;
                return false;
            }
            reportFlags_ = STEP_UNLISTABLE;
            return true;
        }
        levelState_[level] = LEVEL_FIRST;
    } else if (levelState_[level] == LEVEL_FIRST) {
        levelState_[level] = LEVEL_LISTING;
    }
    return readNextEntry(level);
}

// A search that works knows its first entry: it is the level's current one from then on. A
// listing of directories only may be the one the directory's own work kept.
bool TreeWalker::openListing(int32_t level) {
    const char* pattern = walkPath_.c_str();
    if (listDirectoriesOnly_ && kept_ != nullptr && kept_->holds(pattern)) {
        listings_[level] = kept_->release();
    } else if (!files_.search(pattern, listDirectoriesOnly_, &listings_[level]).ok()) {
        return false;
    }
    if (listings_[level]->next(&entries_[level]).ok()) return true;
    listings_[level].reset();
    return false;
}

// Enters the directory reported at the last step, or leaves a level whose listing is over. A
// directory whose listing pattern is too long is reported as such, and not entered.
bool TreeWalker::moveBetweenLevels() {
    int32_t level = depth_;
    bool enter = !passingOver_;
    passingOver_ = false;
    if (enter && levelState_[level] > 0 && isDirectoryEntry(entries_[level])) {
        if (level + 1 >= WALK_MAX_LEVELS) {
            errorCode_ = WALK_TOO_DEEP;
            return stopAt(pathEnd_[level]);
        }
        walkPath_.resize(pathEnd_[level]);
        appendToPath(SEPARATOR_TEXT);
        size_t nameStart = walkPath_.size();
        if (!appendToPath(WILDCARD_TEXT)) {
            walkPath_.resize(pathEnd_[level]);
            return reportTooLong(level, true);
        }
        depth_ = level + 1;
        nameStart_[depth_] = nameStart;
        levelState_[depth_] = LEVEL_UNOPENED;
        listings_[depth_].reset();
        return true;
    }
    if (levelState_[level] < 0) {
        depth_ = level - 1;
        walkPath_.resize(depth_ == -1 ? 0 : pathEnd_[depth_]);
    }
    return true;
}

// Reports the entry in walkPath as too long; the next step goes on with its next sibling.
bool TreeWalker::reportTooLong(int32_t level, bool directory) {
    reportedDepth_ = level;
    reportedName_ = entries_[level].name;
    reportFlags_ = STEP_TOO_LONG | (directory ? STEP_SKIPPED_DIRECTORY : 0);
    passingOver_ = true;
    return true;
}

// Reads past "." and ".." to the level's next entry and reports it, or the end of the listing.
bool TreeWalker::readNextEntry(int32_t level) {
    platform::ListedEntry& entry = entries_[level];
    bool haveFirstEntry = levelState_[level] == LEVEL_FIRST;
    for (;;) {
        if (haveFirstEntry) {
            haveFirstEntry = false;
        } else {
            platform::Status read = listings_[level]->next(&entry);
            if (!read.ok()) return finishListing(level, read);
        }
        if (!platform::isSelfOrParentName(entry.name)) return reportEntry(level);
    }
}

bool TreeWalker::finishListing(int32_t level, const platform::Status& end) {
    bool readFailed = end.failure != platform::Failure::EndOfListing;
    listings_[level].reset();
    if (readFailed) {
        reportedName_ = nullptr;
        errorCode_ = WALK_READ_FAILED;
        return stopAt(endOfListedDirectory(level));
    }
    if (levelState_[level] == LEVEL_FIRST) {
        levelState_[level] = LEVEL_EMPTY;
        return true;
    }
    levelState_[level] = LEVEL_DONE;
    if (level == 0) {
        walkPath_.clear();
        reportedName_ = walkPath_.c_str();
    } else {
        walkPath_.resize(pathEnd_[level - 1]);
        reportedName_ = entries_[level - 1].name;
    }
    reportFlags_ = STEP_DIR_DONE;
    return true;
}

bool TreeWalker::reportEntry(int32_t level) {
    const platform::ListedEntry& entry = entries_[level];
    if (level == 0 && keepRootName_) {
        // The root's name is the pattern's own, already in place.
    } else {
        walkPath_.resize(nameStart_[level]);
        if (!appendToPath(entry.name)) {
            reportTooLong(level, isDirectoryEntry(entry));
            if (levelState_[level] == LEVEL_FIRST) reportFlags_ |= STEP_FIRST;
            return true;
        }
    }
    pathEnd_[level] = walkPath_.size();
    reportedName_ = entry.name;
    reportFlags_ = isDirectoryEntry(entry) ? STEP_DIRECTORY : STEP_FILE;
    if (levelState_[level] == LEVEL_FIRST) reportFlags_ |= STEP_FIRST;
    return true;
}

void TreeWalker::close() {
    for (int32_t level = depth_; level >= 0; --level) {
        listings_[level].reset();
    }
    depth_ = -1;
    reportFlags_ = 0;
}

// Where the path of the directory that `level` lists ends: after its name.
size_t TreeWalker::endOfListedDirectory(int32_t level) const {
    if (level != 0) return pathEnd_[level - 1];
    // The root's separator goes, as no other directory's path shows one, but a root of "/".
    size_t end = nameStart_[0];
    int32_t length = static_cast<int32_t>(end);
    if (length > 1 && platform::endsInDirectorySeparator(walkPath_.c_str(), length)) --end;
    return end;
}

// A failed walk leaves in path() the directory where it stopped, for the error line.
bool TreeWalker::stopAt(size_t end) {
    walkPath_.resize(end);
    stoppedInPath_ = true;
    return false;
}

bool TreeWalker::failed(int32_t* code) const {
    if (code) *code = errorCode_;
    return errorCode_ != 0;
}
