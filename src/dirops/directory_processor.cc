// Backup, restore and clean of one directory through its dump file.
#include "app/run_context.h"
#include "dirops/dump_replacement.h"
#include "dirops/result_codes.h"
#include "dirops/safe_names.h"
#include "dump/dump_format.h"
#include "dump/path_parts.h"
#include "platform/path_rules.h"

namespace {

const char OPEN_FAILURE_LINE[] = "- unable to find or open dump file\n";
const char DELETE_FAILURE_LINE[] = "- unable to find or delete dump file\n";

// Puts the directory part of `path` at the start of entryPath: the path itself when it ends in
// a separator, else the path and the appended separator; "." and a separator for "".
int32_t buildDirectoryPart(RunContext& run, const char* path) {
    int32_t length = boundedLength(path, MAX_PATH);
    if (length >= MAX_PATH) return DIR_PATH_TOO_LONG;
    if (length == 0) {
        run.entryPath[length++] = '.';
    } else {
        for (int32_t i = 0; i < length; ++i) run.entryPath[i] = path[i];
    }
    // Only the last byte is looked at: on Windows "C:" takes no separator.
    if (path[0] == '\0' || !platform::isPathSeparator(path[length - 1])) {
        if (length + 1 >= MAX_PATH) return DIR_PART_TOO_LONG;
        run.entryPath[length++] = platform::APPENDED_SEPARATOR;
    }
    run.entryPath[length] = '\0';
    run.dirPartLength = length;
    return 0;
}

// Writes `name` after the directory part of entryPath, or returns false, leaving the directory
// part as it was, when the whole path would not fit in MAX_PATH - 1 characters.
bool appendName(RunContext& run, const char* name) {
    int32_t room = MAX_PATH - 1 - run.dirPartLength;
    int32_t length = boundedLength(name, room + 1);
    if (length > room) return false;
    char* target = run.entryPath + run.dirPartLength;
    for (int32_t i = 0; i < length; ++i) target[i] = name[i];
    target[length] = '\0';
    return true;
}

// The directory part followed by `name` into `out` (MAX_PATH bytes); false when it does not fit.
bool buildPathIn(RunContext& run, const char* name, char* out) {
    if (!appendName(run, name)) return false;
    int32_t i = 0;
    for (; run.entryPath[i] != '\0'; ++i) out[i] = run.entryPath[i];
    out[i] = '\0';
    return true;
}

void printEcho(RunContext& run, const char* path) {
    run.consoleSink.putString(path);
    run.consoleSink.putChar('\n');
    run.consoleSink.flush();
}

// Counts the failed directory once per mode and writes its error line.
int32_t errorExit(RunContext& run, ModeFlags modeFlags, int32_t result, uint32_t failedEntries) {
    if (isBackup(modeFlags) && failedEntries == 0) ++run.counters.backupDirErrors;
    if (modeFlags & MODE_RESTORE) ++run.counters.restoreDirErrors;
    if (modeFlags & MODE_CLEAN) ++run.counters.cleanDirErrors;
    run.consoleSink.putString("- error ");
    run.consoleSink.putDecimal(static_cast<uint32_t>(result));
    run.consoleSink.putChar('\n');
    run.consoleSink.flush();
    return result;
}

int32_t openFailure(RunContext& run, ModeFlags modeFlags) {
    run.consoleSink.putString(OPEN_FAILURE_LINE);
    return errorExit(run, modeFlags, DIR_DUMP_NOT_OPENED, 0);
}

// Restore and clean: entryPath holds the dump path.
int32_t restoreOrClean(RunContext& run, ModeFlags modeFlags) {
    run.dumpFileHandle =
        CreateFileA(run.entryPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (run.dumpFileHandle == INVALID_HANDLE_VALUE) return openFailure(run, modeFlags);
    if (!beginsWithSignature(run.dumpFileHandle)) {
        CloseHandle(run.dumpFileHandle);
        return openFailure(run, modeFlags);
    }
    int32_t result = 0;
    if (modeFlags & MODE_RESTORE) result = run.restoreStreams();
    CloseHandle(run.dumpFileHandle);
    if (result != 0) return errorExit(run, modeFlags, result, 0);
    if (modeFlags & MODE_CLEAN) {
        if (!DeleteFileA(run.entryPath)) {
            run.consoleSink.putString(DELETE_FAILURE_LINE);
            return errorExit(run, modeFlags, DIR_DUMP_NOT_DELETED, 0);
        }
        ++run.counters.dumpFilesDeleted;
    }
    run.consoleSink.flush();
    return 0;
}

// Whether a listed entry goes into the dump. Neither the dump nor the new dump being written
// ever describes itself.
bool isSelected(const WIN32_FIND_DATAA& entry, ModeFlags modeFlags) {
    const char* name = entry.cFileName;
    DWORD attributes = entry.dwFileAttributes;
    if (platform::isSelfOrParentName(name)) return false;
    if (equalsFoldingAscii(name, DUMP_FILE_NAME) || equalsFoldingAscii(name, NEW_DUMP_FILE_NAME))
        return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(modeFlags & MODE_DIRECTORIES)) return false;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) && !(modeFlags & MODE_HIDDEN))
        return false;
    if ((modeFlags & MODE_SKIP_ENCRYPTED) && (attributes & FILE_ATTRIBUTE_ENCRYPTED) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return true;
}

void printEntryLine(RunContext& run, const char* name) {
    run.consoleSink.putString(run.counters.namedAltInFile != 0 ? "  * " : "    ");
    run.consoleSink.putString(name);
    run.consoleSink.putChar('\n');
}

void printEntryError(RunContext& run, int32_t code, const char* name, uint32_t& failedEntries) {
    if (failedEntries++ == 0) ++run.counters.backupDirErrors;
    run.consoleSink.putString("error ");
    run.consoleSink.putDecimal(static_cast<uint32_t>(code));
    run.consoleSink.putString(" at : ");
    run.consoleSink.putString(name);
    run.consoleSink.putChar('\n');
}

struct ListingOutcome {
    uint32_t failedEntries = 0;
    bool entryPathTooLong = false;
    bool listingBroke = false;  // FindNextFileA stopped with an error, not at the end
};

// Dumps every selected entry of the open search into dumpSink. An entry whose full path does
// not fit is left out of the dump (a cut path is never dumped), gets an entry error line with
// DIR_ENTRY_PATH_TOO_LONG and counts as a failed entry; the directory then ends with that code.
ListingOutcome dumpEntries(RunContext& run, HANDLE search, WIN32_FIND_DATAA& entry,
                           ModeFlags modeFlags) {
    ListingOutcome outcome;
    do {
        if (!isSelected(entry, modeFlags)) continue;
        if (!appendName(run, entry.cFileName)) {
            outcome.entryPathTooLong = true;
            printEntryError(run, DIR_ENTRY_PATH_TOO_LONG, entry.cFileName, outcome.failedEntries);
        } else {
            int32_t code = run.dumpFileStreams(run.dumpSink, run.entryPath);
            if (code != 0) {
                printEntryError(run, code, entry.cFileName, outcome.failedEntries);
            } else {
                printEntryLine(run, entry.cFileName);
            }
        }
        run.consoleSink.flush();
    } while (FindNextFileA(search, &entry));
    outcome.listingBroke = GetLastError() != ERROR_NO_MORE_FILES;
    return outcome;
}

// Once the listing has ended: renames the new dump over the old one when it is whole, else
// removes it and leaves the old one as it was. Returns the directory's result, where a dump
// that could not be written or put in place comes before a path that did not fit, and that
// before a listing error.
int32_t putNewDumpInPlace(RunContext& run, const char* newDumpPath, const ListingOutcome& outcome,
                          bool written) {
    if (!written) {
        discardNewDump(newDumpPath);
        return DIR_DUMP_NOT_WRITTEN;
    }
    int32_t entryResult = outcome.entryPathTooLong ? DIR_ENTRY_PATH_TOO_LONG : 0;
    if (outcome.listingBroke) {
        // The entries after the break are missing: the previous dump still describes them.
        discardNewDump(newDumpPath);
        return entryResult != 0 ? entryResult : DIR_LISTING_FAILED;
    }
    appendName(run, DUMP_FILE_NAME);  // it fitted before the listing
    if (!commitNewDump(newDumpPath, run.entryPath)) return DIR_DUMP_NOT_WRITTEN;
    return entryResult;
}

int32_t backUpDirectory(RunContext& run, const char* path, ModeFlags modeFlags) {
    if (!appendName(run, "*")) return errorExit(run, modeFlags, DIR_PATTERN_TOO_LONG, 0);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(run.entryPath, &entry);
    if (search == INVALID_HANDLE_VALUE) return errorExit(run, modeFlags, DIR_SEARCH_FAILED, 0);
    char newDumpPath[MAX_PATH];
    if (!buildPathIn(run, NEW_DUMP_FILE_NAME, newDumpPath) || !appendName(run, DUMP_FILE_NAME)) {
        FindClose(search);
        return errorExit(run, modeFlags, DIR_DUMP_PATH_TOO_LONG, 0);
    }
    printEcho(run, path);

    // The dump is written under the new name and renamed over the old one once complete.
    if (!existingDumpMayBeReplaced(run.entryPath) ||
        (run.dumpFileHandle = createNewDump(newDumpPath)) == INVALID_HANDLE_VALUE) {
        FindClose(search);
        return openFailure(run, modeFlags);
    }
    run.dumpSink.clearFailures();
    run.dumpSink.attachPrimary(run.dumpFileHandle);
    run.dumpSink.putString(DUMP_SIGNATURE);
    run.dumpSink.putChar('\n');
    // A leftover of a backup that dies from here on begins with the signature: the next backup
    // recognises and replaces it.
    run.dumpSink.flush();

    ListingOutcome outcome = dumpEntries(run, search, entry, modeFlags);
    FindClose(search);
    run.dumpSink.detachPrimary();
    bool closed = CloseHandle(run.dumpFileHandle) != 0;
    bool written = closed && (run.dumpSink.failedTargets() & TARGET_PRIMARY) == 0;
    int32_t result = putNewDumpInPlace(run, newDumpPath, outcome, written);
    if (result != 0) return errorExit(run, modeFlags, result, outcome.failedEntries);
    run.consoleSink.flush();
    return 0;
}

}  // namespace

int32_t RunContext::processDirectory(const char* path, ModeFlags modeFlags) {
    int32_t result = buildDirectoryPart(*this, path);
    if (result != 0) return errorExit(*this, modeFlags, result, 0);
    if (isBackup(modeFlags)) return backUpDirectory(*this, path, modeFlags);
    if (!appendName(*this, DUMP_FILE_NAME)) {
        return errorExit(*this, modeFlags, DIR_DUMP_PATH_TOO_LONG, 0);
    }
    printEcho(*this, path);
    return restoreOrClean(*this, modeFlags);
}
