#include "app/run_context.h"

RunContext::RunContext()
    : processor(consoleSink, counters, runFilters),
      treeDriver(consoleSink, counters, processor, runFilters) {}
