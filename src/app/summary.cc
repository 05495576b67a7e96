#include "app/run_context.h"

namespace {

// A count followed by its text, the shape of most summary lines.
void putCountLine(OutputSink& sink, uint32_t count, const char* text) {
    sink.putDecimal(count);
    sink.putString(text);
}

void putDirErrorLine(OutputSink& sink, uint32_t dirErrors) {
    if (dirErrors == 0) return;
    sink.putString("Errors encountered in total ");
    putCountLine(sink, dirErrors, " dirs.\n");
}

void putFileErrorLine(OutputSink& sink, uint32_t fileErrors, uint32_t dirErrors) {
    sink.putString("Errors encountered at ");
    putCountLine(sink, fileErrors, " files or dirs. in total ");
    putCountLine(sink, dirErrors, " dirs.\n");
}

// The files and directories a restore or a verify reported errors for.
void putRestoreErrorLine(OutputSink& sink, const RunCounters& c) {
    if (c.restoreFileErrors != 0) {
        putFileErrorLine(sink, c.restoreFileErrors, c.restoreDirErrors);
    } else {
        putDirErrorLine(sink, c.restoreDirErrors);
    }
}

void putRestoreBlock(OutputSink& sink, const RunCounters& c) {
    sink.putString("\n");
    putCountLine(sink, c.streamsRestored, " named alternate data streams are restored at total ");
    putCountLine(sink, c.filesRestored, " files or dirs.\n");
    putRestoreErrorLine(sink, c);
}

void putCleanBlock(OutputSink& sink, const RunCounters& c) {
    sink.putString("\n");
    putCountLine(sink, c.dumpFilesDeleted, " dump files deleted.\n");
    putDirErrorLine(sink, c.cleanDirErrors);
}

// One part of the left-out line: its count, what was left out and the switch that takes it in.
void putLeftOutPart(OutputSink& sink, uint32_t count, const char* text, bool* first) {
    if (count == 0) return;
    if (!*first) sink.putString(", ");
    *first = false;
    putCountLine(sink, count, text);
}

// Entries with named streams that the backup's switches left out, so that none is left out
// without a word.
void putLeftOutLine(OutputSink& sink, const RunCounters& c) {
    if (c.leftOutDirectories == 0 && c.leftOutHidden == 0 && c.leftOutEncrypted == 0) return;
    sink.putString("Left out with named streams: ");
    bool first = true;
    putLeftOutPart(sink, c.leftOutDirectories, " dirs. (/D takes them in)", &first);
    putLeftOutPart(sink, c.leftOutHidden, " hidden or system files or dirs. (/H takes them in)",
                   &first);
    putLeftOutPart(sink, c.leftOutEncrypted, " encrypted files (taken in without /K)", &first);
    sink.putString(".\n");
}

// A backup or a /U run. The alternate-data and the named lines only tell something when they
// differ from the named alternate-data line, which is always there.
void putDumpBlock(OutputSink& sink, const RunCounters& c) {
    sink.putString("\n");
    sink.putString("Dump was done for ");
    putCountLine(sink, c.filesDumped, " files or dirs., containing ");
    putCountLine(sink, c.streamsTotal, " streams in total.\n");
    if (c.altStreamsTotal != c.namedAltTotal) {
        putCountLine(sink, c.altStreamsTotal, " alternate data streams are found at total ");
        putCountLine(sink, c.filesWithAlt, " files or dirs.\n");
    }
    if (c.namedStreamsTotal != c.namedAltTotal) {
        putCountLine(sink, c.namedStreamsTotal, " named streams are found at total ");
        putCountLine(sink, c.filesWithNamed, " files or dirs.\n");
    }
    putCountLine(sink, c.namedAltTotal, " named alternate data streams are found at total ");
    putCountLine(sink, c.filesWithNamedAlt, " files or dirs.\n");
    putLeftOutLine(sink, c);
    if (c.fileErrors != 0 || c.backupDirErrors != 0) {
        putFileErrorLine(sink, c.fileErrors, c.backupDirErrors);
    }
}

}  // namespace

void putVerifyBlock(OutputSink& sink, const RunCounters& c) {
    sink.putString("\n");
    sink.putString("Verified ");
    putCountLine(sink, c.filesVerified, " files or dirs.: ");
    putCountLine(sink, c.filesVerified - c.filesDiffering, " match, ");
    putCountLine(sink, c.filesDiffering, " differ.\n");
    putRestoreErrorLine(sink, c);
}

// The run-wide totals, once at the end of a run that did work. Not flushed here: the close-down
// of the run flushes.
void RunContext::printSummary(ModeFlags modeFlags) {
    if (modeFlags & MODE_RESTORE) putRestoreBlock(consoleSink_, counters_);
    if (modeFlags & MODE_CLEAN) putCleanBlock(consoleSink_, counters_);
    if (modeFlags & MODE_VERIFY) putVerifyBlock(consoleSink_, counters_);
    if (isBackup(modeFlags)) putDumpBlock(consoleSink_, counters_);
    if (counters_.traversalErrors != 0) {
        putCountLine(consoleSink_, counters_.traversalErrors,
                     " errors of directory traversing encountered.\n");
    }
}
