// /S: the chosen operation on a directory argument and on every directory below it. The walker
// reports each directory before it lists it, so a directory is always processed before anything
// below it, and before the walker finds out whether it can be listed at all.
#include "app/run_context.h"
#include "dump/path_parts.h"

namespace {

constexpr int32_t WALK_ERROR_BASE = 5000;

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
    if (platform::isDriveColon(rootPath[*length - 1])) return appendChar(rootPath, length, '.');
    return true;
}

// The walk covers what lies below the directory, so its pattern ends in a separator.
bool endWithSeparator(char* rootPath, uint32_t* length) {
    char last = rootPath[*length - 1];
    if (platform::isPathSeparator(last) && !platform::isDriveColon(last)) return true;
    return appendChar(rootPath, length, platform::APPENDED_SEPARATOR);
}

void reportUnlistable(RunContext& run) {
    ++run.counters.traversalErrors;
    run.consoleSink.putString("access denied: ");
    run.consoleSink.putString(run.walker.path);
    run.consoleSink.putChar('\n');
    run.consoleSink.flush();
}

// Processes every directory the started walk reports; returns how many of them failed.
uint32_t processDirectoriesBelow(RunContext& run, ModeFlags modeFlags) {
    uint32_t failedDirectories = 0;
    while (run.walker.next()) {
        if (run.walker.stepFlags & STEP_DIRECTORY) {
            if (run.processDirectory(run.walker.path, modeFlags) != 0) ++failedDirectories;
        }
        if (run.walker.stepFlags & STEP_UNLISTABLE) reportUnlistable(run);
    }
    return failedDirectories;
}

void reportFailedDirectories(RunContext& run, uint32_t failedDirectories) {
    if (failedDirectories == 0) return;
    run.consoleSink.putString("- errors detected in ");
    run.consoleSink.putDecimal(failedDirectories);
    run.consoleSink.putString(" directories\n");
    run.consoleSink.flush();
}

// A walk that failed, or a start that was refused, counts as one traversal error.
int32_t reportWalkFailure(RunContext& run) {
    int32_t walkError = 0;
    if (!run.walker.failed(&walkError)) return 0;
    ++run.counters.traversalErrors;
    run.consoleSink.putString("- error ");
    run.consoleSink.putDecimal(static_cast<uint32_t>(walkError + WALK_ERROR_BASE));
    run.consoleSink.putString(" is encountered in directory traversing\n");
    run.consoleSink.flush();
    return walkError;
}

}  // namespace

int32_t RunContext::processTree(const char* directory, ModeFlags modeFlags) {
    if (directory[0] == '\0') return 0;
    uint32_t length = 0;
    if (!prepareRoot(rootPath, directory, &length)) return 1;

    uint32_t failedDirectories = processDirectory(rootPath, modeFlags) != 0 ? 1 : 0;
    if (!endWithSeparator(rootPath, &length)) return 1;

    if (walker.start(rootPath)) {
        failedDirectories += processDirectoriesBelow(*this, modeFlags);
        reportFailedDirectories(*this, failedDirectories);
    }
    int32_t walkError = reportWalkFailure(*this);
    walker.close();
    return (failedDirectories != 0 || walkError != 0) ? 1 : 0;
}
