#include "app/run_context.h"

void RunCounters::clearRunTotals() {
    streamsTotal = filesDumped = namedStreamsTotal = filesWithNamed = 0;
    altStreamsTotal = filesWithAlt = namedAltTotal = filesWithNamedAlt = 0;
    streamsRestored = filesRestored = dumpFilesDeleted = fileErrors = 0;
    backupDirErrors = restoreDirErrors = cleanDirErrors = traversalErrors = 0;
}

RunContext::RunContext() : streamsOpenedForFile(0) { counters.clearRunTotals(); }
