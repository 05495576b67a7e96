// TEMPORARY placeholder: does nothing until the directory processor is built.
#include "app/run_context.h"

int32_t RunContext::processDirectory(const char*, ModeFlags) { return 0; }
