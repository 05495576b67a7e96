// The run-wide counts that the operations add up while they work and the summary reports.
#pragma once

#include <stdint.h>

struct RunCounters {
    uint32_t streamsTotal = 0;
    uint32_t filesDumped = 0;
    uint32_t namedStreamsTotal = 0;
    uint32_t filesWithNamed = 0;
    uint32_t altStreamsTotal = 0;
    uint32_t filesWithAlt = 0;
    uint32_t namedAltTotal = 0;
    uint32_t filesWithNamedAlt = 0;
    uint32_t streamsRestored = 0;
    uint32_t filesRestored = 0;
    uint32_t dumpFilesDeleted = 0;
    uint32_t fileErrors = 0;         // entries of a backup or /U whose record ended early
    uint32_t restoreFileErrors = 0;  // records of a restore that ended with an error line
    uint32_t backupDirErrors = 0;
    uint32_t restoreDirErrors = 0;
    uint32_t cleanDirErrors = 0;
    uint32_t traversalErrors = 0;
    uint32_t filesVerified = 0;      // records compared and entries found not in the dump
    uint32_t filesDiffering = 0;     // of those, the ones that differ from the dump
    uint32_t dumpsMissing = 0;       // verified directories without a dump ("- no dump file")
    uint32_t uncheckedListings = 0;  // verified directories with too many records to look for
                                     // entries not in the dump
    uint32_t streamsLeftOut = 0;     // named data streams the patterns left out
    uint32_t directoriesExcluded = 0;  // directories a walk left out by an /XD: pattern
    uint32_t repositoriesLeftOut = 0;  // directories named .git a walk left out
    // Entries with named streams that a backup's switches left out: directories without /D,
    // hidden or system entries without /H, encrypted files with /K.
    uint32_t leftOutDirectories = 0;
    uint32_t leftOutHidden = 0;
    uint32_t leftOutEncrypted = 0;

    // Adds every count of `other`: the workers of /MT each count their own directories, and
    // their counts are added to the run's once they are done.
    void add(const RunCounters& other) {
        streamsTotal += other.streamsTotal;
        filesDumped += other.filesDumped;
        namedStreamsTotal += other.namedStreamsTotal;
        filesWithNamed += other.filesWithNamed;
        altStreamsTotal += other.altStreamsTotal;
        filesWithAlt += other.filesWithAlt;
        namedAltTotal += other.namedAltTotal;
        filesWithNamedAlt += other.filesWithNamedAlt;
        streamsRestored += other.streamsRestored;
        filesRestored += other.filesRestored;
        dumpFilesDeleted += other.dumpFilesDeleted;
        fileErrors += other.fileErrors;
        restoreFileErrors += other.restoreFileErrors;
        backupDirErrors += other.backupDirErrors;
        restoreDirErrors += other.restoreDirErrors;
        cleanDirErrors += other.cleanDirErrors;
        traversalErrors += other.traversalErrors;
        filesVerified += other.filesVerified;
        filesDiffering += other.filesDiffering;
        dumpsMissing += other.dumpsMissing;
        uncheckedListings += other.uncheckedListings;
        streamsLeftOut += other.streamsLeftOut;
        directoriesExcluded += other.directoriesExcluded;
        repositoriesLeftOut += other.repositoriesLeftOut;
        leftOutDirectories += other.leftOutDirectories;
        leftOutHidden += other.leftOutHidden;
        leftOutEncrypted += other.leftOutEncrypted;
    }
};
