/*
 * Wires the subsystems to one shared console and counters.
 */
#include "app/run_context.h"

// Declaration order builds processor before treeDriver receives it.
RunContext::RunContext()
    : processor(consoleSink, counters), treeDriver(consoleSink, counters, processor) {}
