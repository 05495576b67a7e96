// TEMPORARY placeholder: does nothing until the tree driver is built.
#include "app/run_context.h"

int32_t RunContext::processTree(const char*, ModeFlags) { return 0; }
