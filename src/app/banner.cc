#include "app/run_context.h"
#include "app/version.h"

// The first thing every run prints: the name, the version and what the program is for.
void RunContext::printBanner() {
    consoleSink.putString("QELVOR ");
    consoleSink.putString(QELVOR_VERSION);
    consoleSink.putString(" - saves and restores named alternate data streams\n");
    consoleSink.putString("\n");
}
