// /S: the chosen operation on a directory argument and on every directory below it. The walker
// reports each directory before it lists it, so a directory is always processed before anything
// below it, and before the walker finds out whether it can be listed at all.
#include "walk/tree_driver.h"

#include "dump/dump_format.h"
#include "platform/path_scan.h"

namespace {

// Appends `c` to `path`; false, with nothing done, when the longer path would be past what
// the system takes.
bool appendChar(platform::FileSystem& files, std::string& path, char c) {
    path += c;
    if (files.pathFits(path.c_str(), static_cast<uint32_t>(path.size()))) return true;
    path.pop_back();
    return false;
}

// Copies the argument into `rootPath`, turning "C:" into "C:.": a bare drive names its current
// directory, and the separator that the walk adds must not make it the drive's root. False
// when the argument does not fit.
bool prepareRoot(platform::FileSystem& files, std::string& rootPath, const char* directory) {
    rootPath.assign(directory);
    if (!files.pathFits(rootPath.c_str(), static_cast<uint32_t>(rootPath.size()))) return false;
    if (platform::endsInDriveColon(rootPath.c_str(), static_cast<int32_t>(rootPath.size()))) {
        return appendChar(files, rootPath, '.');
    }
    return true;
}

// The walk covers what lies below the directory, so its pattern ends in a separator. The empty
// argument names the current directory, as it does without /S.
bool endWithSeparator(platform::FileSystem& files, std::string& rootPath) {
    if (rootPath.empty()) appendChar(files, rootPath, '.');
    if (platform::endsInDirectorySeparator(rootPath.c_str(),
                                           static_cast<int32_t>(rootPath.size()))) {
        return true;
    }
    return appendChar(files, rootPath, platform::APPENDED_SEPARATOR);
}

// For as long as it lives, the processor keeps each directory's listing for the walker.
class KeepingListings {
public:
    KeepingListings(DirectoryProcessor& processor, TreeWalker& walker, KeptListing& kept)
        : processor_(processor), walker_(walker), kept_(kept) {
        processor.keepSubdirectoriesIn(&kept);
        walker.takeKeptListingsFrom(&kept);
    }
    ~KeepingListings() {
        processor_.keepSubdirectoriesIn(nullptr);
        walker_.takeKeptListingsFrom(nullptr);
        kept_.drop();
    }
    KeepingListings(const KeepingListings&) = delete;
    KeepingListings& operator=(const KeepingListings&) = delete;

private:
    DirectoryProcessor& processor_;
    TreeWalker& walker_;
    KeptListing& kept_;
};

}  // namespace

TreeDriver::TreeDriver(OutputSink& console, RunCounters& counters, DirectoryProcessor& processor,
                       const RunFilters& filters, platform::FileSystem& files)
    : console_(console),
      counters_(counters),
      processor_(processor),
      filters_(filters),
      files_(files),
      walker_(files),
      workers_(console, filters, files) {}

// Whether the directory the walk just reported is left out, neither processed nor walked: by
// an /XD: pattern, or as a repository's .git.
bool TreeDriver::leavesOutReported() {
    DirectoryLeftOut leftOut = filters_.directories.leavesOut(walker_.currentName());
    if (leftOut == DirectoryLeftOut::No) return false;
    ++(leftOut == DirectoryLeftOut::ByPattern ? counters_.directoriesExcluded
                                              : counters_.repositoriesLeftOut);
    walker_.passOver();
    return true;
}

void TreeDriver::printUnlistable(OutputSink& lines) {
    lines.putString("access denied: ");
    lines.putString(walker_.path());
    lines.putChar('\n');
    lines.flush();
}

// A directory below the root that is too long for the system: neither processed nor entered.
// The walk goes on with its siblings.
void TreeDriver::printTooLong(OutputSink& lines) {
    printWalkError(lines, WALK_ERROR_PATH_TOO_LONG, walker_.path());
}

// A directory whose listed name stands for another (see FileSystem::nameStandsForAnother):
// neither processed nor entered, since every path below it would name other entries or none.
void TreeDriver::printNotCarried(OutputSink& lines) {
    printWalkError(lines, DUMP_ERROR_NAME_NOT_CARRIED, walker_.path());
}

bool TreeDriver::passesOverNotCarried() {
    if (!files_.nameStandsForAnother(walker_.currentName())) return false;
    walker_.passOver();
    reportOnWalkLine(&TreeDriver::printNotCarried);
    return true;
}

// A traversal error the walk goes on after. With workers the line takes its turn after the
// directory last handed out (the one that could not be listed, or the skipped one's
// predecessor).
void TreeDriver::reportOnWalkLine(void (TreeDriver::*print)(OutputSink& lines)) {
    ++counters_.traversalErrors;
    if (!workers_.running()) {
        (this->*print)(console_);
        return;
    }
    (this->*print)(workers_.beginWalkLine());
    workers_.endWalkLine();
}

// On one thread the directory is processed here; with workers it is handed out, and whether it
// failed is counted once the tree is done.
uint32_t TreeDriver::processOrHandOut(ModeFlags modeFlags) {
    if (workers_.running()) {
        workers_.post(walker_.path(), modeFlags, walker_.currentDepth());
        return 0;
    }
    return processor_.processDirectory(walker_.path(), modeFlags) != 0 ? 1 : 0;
}

// Processes every directory the started walk reports; returns how many of them failed.
uint32_t TreeDriver::processDirectoriesBelow(ModeFlags modeFlags) {
    uint32_t failedDirectories = 0;
    if (workers_.running()) workers_.beginTree();
    while (walker_.next()) {
        if ((walker_.stepFlags() & STEP_DIRECTORY) && !leavesOutReported() &&
            !passesOverNotCarried()) {
            failedDirectories += processOrHandOut(modeFlags);
        }
        if (walker_.stepFlags() & STEP_UNLISTABLE) reportOnWalkLine(&TreeDriver::printUnlistable);
        // A file's path is its directory's work to report.
        if ((walker_.stepFlags() & STEP_TOO_LONG) &&
            (walker_.stepFlags() & STEP_SKIPPED_DIRECTORY)) {
            ++skippedDirectories_;
            reportOnWalkLine(&TreeDriver::printTooLong);
        }
    }
    if (workers_.running()) failedDirectories += workers_.finishTree(counters_);
    return failedDirectories;
}

void TreeDriver::reportFailedDirectories(uint32_t failedDirectories) {
    if (failedDirectories == 0) return;
    console_.putString("- errors detected in ");
    console_.putDecimal(failedDirectories);
    console_.putString(" directories\n");
    console_.flush();
}

// A walk that failed, or a start that was refused, counts as one traversal error. A refused
// start stopped at the walk's root, `directory`.
int32_t TreeDriver::reportWalkFailure(const char* directory, bool started) {
    int32_t walkError = 0;
    if (!walker_.failed(&walkError)) return 0;
    reportWalkError(walkError, started ? walker_.stoppedIn() : directory);
    return walkError;
}

// The line names the directory where the walk stopped when there is one: what follows it in the
// tree was not processed.
void TreeDriver::reportWalkError(int32_t code, const char* stoppedIn) {
    ++counters_.traversalErrors;
    printWalkError(console_, code, stoppedIn);
}

void TreeDriver::printWalkError(OutputSink& lines, int32_t code, const char* stoppedIn) {
    lines.putString("- error ");
    lines.putDecimal(static_cast<uint32_t>(code));
    lines.putString(" is encountered in directory traversing");
    if (stoppedIn != nullptr) {
        lines.putString(" at : ");
        writeNameOnOneLine(lines, stoppedIn);
    }
    lines.putChar('\n');
    lines.flush();
}

int32_t TreeDriver::processTree(const char* directory, ModeFlags modeFlags) {
    // An argument that does not fit is reported as the directory operation reports it.
    if (!prepareRoot(files_, rootPath_, directory)) {
        processor_.processDirectory(directory, modeFlags);
        return 1;
    }

    // On this thread the walk takes over the listing each directory's work has just read.
    KeepingListings keeping(processor_, walker_, kept_);
    uint32_t failedDirectories =
        processor_.processDirectory(rootPath_.c_str(), modeFlags) != 0 ? 1 : 0;
    if (!endWithSeparator(files_, rootPath_)) {
        // No room for what lies below the directory.
        reportWalkError(WALK_ERROR_PATH_TOO_LONG, directory);
        return 1;
    }

    bool started = walker_.start(rootPath_.c_str(), true);
    skippedDirectories_ = 0;
    if (started) {
        failedDirectories += processDirectoriesBelow(modeFlags);
        reportFailedDirectories(failedDirectories);
    }
    int32_t walkError = reportWalkFailure(directory, started);
    walker_.close();
    return (failedDirectories != 0 || walkError != 0 || skippedDirectories_ != 0) ? 1 : 0;
}
