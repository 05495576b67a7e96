// The counts that the operations add up while they work and the summary reports.
#pragma once

#include <stdint.h>

struct RunCounters {
    // Per file: cleared at the start of every file dump.
    uint32_t streamOrdinal;
    uint32_t namedInFile;
    uint32_t altInFile;
    uint32_t namedAltInFile;
    // Run-wide: cleared once, when the run begins.
    uint32_t streamsTotal;
    uint32_t filesDumped;
    uint32_t namedStreamsTotal;
    uint32_t filesWithNamed;
    uint32_t altStreamsTotal;
    uint32_t filesWithAlt;
    uint32_t namedAltTotal;
    uint32_t filesWithNamedAlt;
    uint32_t streamsRestored;
    uint32_t filesRestored;
    uint32_t dumpFilesDeleted;
    uint32_t fileErrors;
    uint32_t backupDirErrors;
    uint32_t restoreDirErrors;
    uint32_t cleanDirErrors;
    uint32_t traversalErrors;

    void clearRunTotals();
};
