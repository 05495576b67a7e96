// An iterative depth-first walk of a directory tree, one report per next(). A directory is
// reported as an entry before its contents, so the caller can act on it first. The path grows
// as deep paths need it and keeps its room: a walk allocates only when a path is longer than
// any before it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "common/error_codes.h"
#include "dirops/kept_listing.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/system_names.h"

constexpr int32_t WALK_MAX_LEVELS = 150;

// Report bits of stepFlags.
constexpr uint32_t STEP_FILE = 0x01;
constexpr uint32_t STEP_DIRECTORY = 0x02;
constexpr uint32_t STEP_SKIPPED_DIRECTORY = 0x04;  // with STEP_TOO_LONG: the entry is one
constexpr uint32_t STEP_FIRST = 0x08;
constexpr uint32_t STEP_DIR_DONE = 0x10;
constexpr uint32_t STEP_UNLISTABLE = 0x20;
// An entry whose path (or, for a directory, whose listing pattern) is longer than the system
// takes: path() is that path, and the walk goes on with the entry's next sibling.
constexpr uint32_t STEP_TOO_LONG = 0x40;
constexpr uint32_t STEP_END = 0x80;

// States of one level's listing.
constexpr int32_t LEVEL_UNOPENED = 0;
constexpr int32_t LEVEL_FIRST = 1;
constexpr int32_t LEVEL_LISTING = 2;
constexpr int32_t LEVEL_DONE = -1;
constexpr int32_t LEVEL_EMPTY = -2;
constexpr int32_t LEVEL_UNLISTABLE = -3;

// Why a walk failed or a start was refused: the codes as the tree driver prints them.
constexpr int32_t WALK_PATH_TOO_LONG = WALK_ERROR_PATH_TOO_LONG;
constexpr int32_t WALK_TOO_DEEP = WALK_ERROR_TOO_DEEP;
constexpr int32_t WALK_READ_FAILED = WALK_ERROR_READ_FAILED;
constexpr int32_t WALK_ROOT_UNLISTABLE = WALK_ERROR_ROOT_UNLISTABLE;

class TreeWalker {
public:
    explicit TreeWalker(platform::FileSystem& files = platform::systemFileSystem());
    ~TreeWalker();
    TreeWalker(const TreeWalker&) = delete;
    TreeWalker& operator=(const TreeWalker&) = delete;

    // Sets up a walk of `pattern`; false when a walk is in progress or the pattern does not fit.
    // With `directoriesOnly` the listings are asked for directories only, a hint that lets the
    // system skip the files (reports of files may still come where it does not take the hint).
    bool start(const char* pattern, bool directoriesOnly = false);
    // Takes one step; false at the end of the walk, on a failure, or when idle.
    bool next();
    // A listing that the directory's own work has just read is taken from `kept` instead of
    // listing the directory again (null: every directory is listed).
    void takeKeptListingsFrom(KeptListing* kept) { kept_ = kept; }
    // The directory the last step reported is not entered: the next step goes on with its
    // listing's next entry.
    void passOver() { passingOver_ = true; }
    // Ends the walk and closes every open search; the walker is idle afterwards.
    void close();
    // Whether the last start or walk failed; stores the code in *code when given.
    bool failed(int32_t* code = nullptr) const;
    // After a walk that failed once it had begun: the directory where it stopped (the one whose
    // entry or listing failed, or the one it could not enter); null when none is known.
    const char* stoppedIn() const {
        return errorCode_ != 0 && stoppedInPath_ ? walkPath_.c_str() : nullptr;
    }

    // The last report: the path of the entry (or of the directory whose listing ended), its
    // name, its STEP_ bits and its level (0 for the entries of the walk's root).
    const char* path() const { return walkPath_.c_str(); }
    const char* currentName() const { return reportedName_; }
    uint32_t stepFlags() const { return reportFlags_; }
    int32_t currentDepth() const { return reportedDepth_; }

    // How start() took its pattern apart: where the name part begins in path(), and whether
    // the pattern's own "." or ".." is kept as the root's name in the reports.
    int32_t nameOffset() const { return static_cast<int32_t>(nameStart_[0]); }
    bool keepsRootName() const { return keepRootName_ != 0; }
    // No walk is in progress.
    bool idle() const { return depth_ == -1; }
    // Whether the search of `level` is open.
    bool searchOpen(int32_t level) const { return listings_[level] != nullptr; }

private:
    bool fits(size_t length) const;
    bool appendToPath(const char* s);
    bool reportTooLong(int32_t level, bool directory);
    bool openListing(int32_t level);
    bool moveBetweenLevels();
    bool readNextEntry(int32_t level);
    bool finishListing(int32_t level, const platform::Status& end);
    bool reportEntry(int32_t level);
    size_t endOfListedDirectory(int32_t level) const;
    bool stopAt(size_t end);

    platform::FileSystem& files_;
    KeptListing* kept_ = nullptr;
    std::string walkPath_;
    std::unique_ptr<platform::DirectoryListing> listings_[WALK_MAX_LEVELS];
    platform::ListedEntry entries_[WALK_MAX_LEVELS];  // each level's current entry
    // Offsets in walkPath: where each level's current entry's path ends, and where its name
    // begins.
    size_t pathEnd_[WALK_MAX_LEVELS];
    size_t nameStart_[WALK_MAX_LEVELS];
    const char* reportedName_;
    uint32_t reportFlags_;
    int32_t levelState_[WALK_MAX_LEVELS];
    int32_t reportedDepth_;
    int32_t depth_;
    uint32_t keepRootName_;
    int32_t errorCode_;
    bool listDirectoriesOnly_;
    bool passingOver_ = false;
    bool stoppedInPath_;
};
