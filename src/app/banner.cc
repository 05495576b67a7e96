#include "app/run_context.h"
#include "app/version.h"

void RunContext::printVersionLine() {
    consoleSink.putString("QELVOR ");
    consoleSink.putString(QELVOR_VERSION);
    consoleSink.putString(" - saves and restores named alternate data streams\n");
}

// The first thing every run prints: the name, the version and what the program is for.
void RunContext::printBanner() {
    printVersionLine();
    consoleSink.putString("\n");
}
