#include "app/run_context.h"

RunContext::RunContext(platform::FileSystem& files)
    : files_(files),
      processor_(consoleSink_, counters_, runFilters_, files),
      treeDriver_(consoleSink_, counters_, processor_, runFilters_, files) {}
