// The whole run of the program, from the command line to the summary.
#pragma once

// What the process's exit status says about a run.
constexpr int EXIT_NO_ERROR = 0;        // nothing was reported as an error
constexpr int EXIT_ERRORS = 1;          // something was reported as an error
constexpr int EXIT_COMMAND_REFUSED = 2; // the command line was refused, or asked for work and
                                        // got the help instead

// Runs the program on `argc` / `argv` (argv[0] is the program name); returns the exit status.
int runQelvor(int argc, char** argv);
