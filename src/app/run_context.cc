#include "app/run_context.h"

RunContext::RunContext()
    : processor_(consoleSink_, counters_), treeDriver_(consoleSink_, counters_, processor_) {}
