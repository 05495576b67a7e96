#include "app/run_context.h"
#include "app/version.h"

void RunContext::printVersionLine() {
    consoleSink_.putString("QELVOR ");
    consoleSink_.putString(QELVOR_VERSION);
    consoleSink_.putString(" - saves and restores named alternate data streams\n");
}

// The first thing every run prints: the name, the version and what the program is for.
void RunContext::printBanner() {
    printVersionLine();
    consoleSink_.putString("\n");
}
