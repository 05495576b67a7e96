// /S: the chosen operation on a directory argument and on every directory below it. The walker
// reports each directory before it lists it, so a directory is always processed before anything
// below it, and before the walker finds out whether it can be listed at all.
#include "app/run_context.h"

namespace {

constexpr int32_t WALK_ERROR_BASE = 5000;

uint32_t lengthOf(const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // namespace

int32_t RunContext::processTree(const char* directory, ModeFlags modeFlags) {
    if (directory[0] == '\0') return 0;

    uint32_t length = lengthOf(directory);
    if (length >= static_cast<uint32_t>(MAX_PATH)) return 1;
    for (uint32_t i = 0; i <= length; ++i) rootPath[i] = directory[i];

    // "C:" names the drive's current directory; the separator added below must not turn it into
    // the drive's root, so it becomes "C:.".
    if (platform::isDriveColon(rootPath[length - 1])) {
        if (length == static_cast<uint32_t>(MAX_PATH - 1)) return 1;
        rootPath[length++] = '.';
        rootPath[length] = '\0';
    }

    uint32_t failedDirectories = 0;
    if (processDirectory(rootPath, modeFlags) != 0) failedDirectories = 1;

    // The walk covers what lies below the directory, so its pattern ends in a separator.
    char last = rootPath[length - 1];
    if (!platform::isPathSeparator(last) || platform::isDriveColon(last)) {
        if (length == static_cast<uint32_t>(MAX_PATH - 1)) return 1;
        rootPath[length++] = platform::APPENDED_SEPARATOR;
        rootPath[length] = '\0';
    }

    if (walker.start(rootPath)) {
        while (walker.next()) {
            if (walker.stepFlags & STEP_DIRECTORY) {
                if (processDirectory(walker.path, modeFlags) != 0) ++failedDirectories;
            }
            if (walker.stepFlags & STEP_UNLISTABLE) {
                ++counters.traversalErrors;
                consoleSink.putString("access denied: ");
                consoleSink.putString(walker.path);
                consoleSink.putChar('\n');
                consoleSink.flush();
            }
        }
        if (failedDirectories != 0) {
            consoleSink.putString("- errors detected in ");
            consoleSink.putDecimal(failedDirectories);
            consoleSink.putString(" directories\n");
            consoleSink.flush();
        }
    }

    int32_t walkError = 0;
    if (walker.failed(&walkError)) {
        ++counters.traversalErrors;
        consoleSink.putString("- error ");
        consoleSink.putDecimal(static_cast<uint32_t>(walkError + WALK_ERROR_BASE));
        consoleSink.putString(" is encountered in directory traversing\n");
        consoleSink.flush();
    }
    walker.close();

    return (failedDirectories != 0 || walkError != 0) ? 1 : 0;
}
