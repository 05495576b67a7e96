// TEMPORARY placeholder until the run flow is built.
#include "app/run.h"

int runQelvor(int, char**) { return 0; }
