// The whole run of the program, from the command line to the summary.
#pragma once

// Runs the program on `argc` / `argv` (argv[0] is the program name). Always returns 0.
int runQelvor(int argc, char** argv);
