// /S: the chosen operation on a directory argument and on every directory below it. The walker
// reports each directory before it lists it, so a directory is always processed before anything
// below it, and before the walker finds out whether it can be listed at all.
#include "walk/tree_driver.h"

#include "common/bounded_text.h"
#include "dump/dump_format.h"
#include "platform/path_scan.h"

namespace {

// Appends `c` to the `*length` characters of `path` (MAX_PATH bytes); false when the path
// already has MAX_PATH - 1 characters and the NUL would not fit.
bool appendChar(char* path, uint32_t* length, char c) {
    if (*length >= static_cast<uint32_t>(MAX_PATH - 1)) return false;
    path[(*length)++] = c;
    path[*length] = '\0';
    return true;
}

// Copies the argument into `rootPath`, turning "C:" into "C:.": a bare drive names its current
// directory, and the separator that the walk adds must not make it the drive's root. False,
// with nothing done, when the argument does not fit.
bool prepareRoot(char* rootPath, const char* directory, uint32_t* length) {
    *length = static_cast<uint32_t>(boundedLength(directory, MAX_PATH));
    if (*length >= static_cast<uint32_t>(MAX_PATH)) return false;
    for (uint32_t i = 0; i <= *length; ++i) rootPath[i] = directory[i];
    if (platform::endsInDriveColon(rootPath, static_cast<int32_t>(*length))) {
        return appendChar(rootPath, length, '.');
    }
    return true;
}

// The walk covers what lies below the directory, so its pattern ends in a separator. The empty
// argument names the current directory, as it does without /S.
bool endWithSeparator(char* rootPath, uint32_t* length) {
    if (*length == 0) appendChar(rootPath, length, '.');
    if (platform::endsInDirectorySeparator(rootPath, static_cast<int32_t>(*length))) return true;
    return appendChar(rootPath, length, platform::APPENDED_SEPARATOR);
}

}  // namespace

TreeDriver::TreeDriver(OutputSink& console, RunCounters& counters, DirectoryProcessor& processor,
                       const RunFilters& filters)
    : console(console),
      counters(counters),
      processor(processor),
      filters(filters),
      workers(console, filters) {}

// Whether the directory the walk just reported is left out, neither processed nor walked: by
// an /XD: pattern, or as a repository's .git.
bool TreeDriver::leavesOutReported() {
    DirectoryLeftOut leftOut = filters.directories.leavesOut(walker.currentName());
    if (leftOut == DirectoryLeftOut::No) return false;
    ++(leftOut == DirectoryLeftOut::ByPattern ? counters.directoriesExcluded
                                              : counters.repositoriesLeftOut);
    walker.passOver();
    return true;
}

void TreeDriver::printUnlistable(OutputSink& lines) {
    lines.putString("access denied: ");
    lines.putString(walker.path());
    lines.putChar('\n');
    lines.flush();
}

// With workers the line takes its turn after the directory that could not be listed, which
// is the last one handed out.
void TreeDriver::reportUnlistable() {
    ++counters.traversalErrors;
    if (!workers.running()) {
        printUnlistable(console);
        return;
    }
    printUnlistable(workers.beginWalkLine());
    workers.endWalkLine();
}

// On one thread the directory is processed here; with workers it is handed out, and whether it
// failed is counted once the tree is done.
uint32_t TreeDriver::processOrHandOut(ModeFlags modeFlags) {
    if (workers.running()) {
        workers.post(walker.path(), modeFlags, walker.currentDepth());
        return 0;
    }
    return processor.processDirectory(walker.path(), modeFlags) != 0 ? 1 : 0;
}

// Processes every directory the started walk reports; returns how many of them failed.
uint32_t TreeDriver::processDirectoriesBelow(ModeFlags modeFlags) {
    uint32_t failedDirectories = 0;
    if (workers.running()) workers.beginTree();
    while (walker.next()) {
        if ((walker.stepFlags() & STEP_DIRECTORY) && !leavesOutReported()) {
            failedDirectories += processOrHandOut(modeFlags);
        }
        if (walker.stepFlags() & STEP_UNLISTABLE) reportUnlistable();
    }
    if (workers.running()) failedDirectories += workers.finishTree(counters);
    return failedDirectories;
}

void TreeDriver::reportFailedDirectories(uint32_t failedDirectories) {
    if (failedDirectories == 0) return;
    console.putString("- errors detected in ");
    console.putDecimal(failedDirectories);
    console.putString(" directories\n");
    console.flush();
}

// A walk that failed, or a start that was refused, counts as one traversal error. A refused
// start stopped at the walk's root, `directory`.
int32_t TreeDriver::reportWalkFailure(const char* directory, bool started) {
    int32_t walkError = 0;
    if (!walker.failed(&walkError)) return 0;
    reportWalkError(walkError, started ? walker.stoppedIn() : directory);
    return walkError;
}

// The line names the directory where the walk stopped when there is one: what follows it in the
// tree was not processed.
void TreeDriver::reportWalkError(int32_t code, const char* stoppedIn) {
    ++counters.traversalErrors;
    console.putString("- error ");
    console.putDecimal(static_cast<uint32_t>(code));
    console.putString(" is encountered in directory traversing");
    if (stoppedIn != nullptr) {
        console.putString(" at : ");
        writeNameOnOneLine(console, stoppedIn);
    }
    console.putChar('\n');
    console.flush();
}

int32_t TreeDriver::processTree(const char* directory, ModeFlags modeFlags) {
    uint32_t length = 0;
    // An argument that does not fit is reported as the directory operation reports it.
    if (!prepareRoot(rootPath, directory, &length)) {
        processor.processDirectory(directory, modeFlags);
        return 1;
    }

    uint32_t failedDirectories = processor.processDirectory(rootPath, modeFlags) != 0 ? 1 : 0;
    if (!endWithSeparator(rootPath, &length)) {
        // No room for what lies below the directory.
        reportWalkError(WALK_ERROR_PATH_TOO_LONG, directory);
        return 1;
    }

    bool started = walker.start(rootPath, true);
    if (started) {
        failedDirectories += processDirectoriesBelow(modeFlags);
        reportFailedDirectories(failedDirectories);
    }
    int32_t walkError = reportWalkFailure(directory, started);
    walker.close();
    return (failedDirectories != 0 || walkError != 0) ? 1 : 0;
}
