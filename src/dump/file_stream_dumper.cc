// TEMPORARY placeholder: writes nothing until the file stream dumper is built.
#include "app/run_context.h"

int32_t RunContext::dumpFileStreams(OutputSink&, const char*) { return 0; }
