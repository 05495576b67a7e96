// The whole run of the program, from the command line to the summary.
#pragma once

#include "platform/file_system.h"

// What the process's exit status says about a run.
constexpr int EXIT_NO_ERROR = 0;        // nothing was reported as an error
constexpr int EXIT_ERRORS = 1;          // something was reported as an error
constexpr int EXIT_COMMAND_REFUSED = 2; // the command line was refused, or asked for work and
                                        // got the help instead

// What the exit status of /V says, as diff and cmp use it; 2 wins over 1.
constexpr int EXIT_ALL_MATCH = 0;       // every file matches its dump
constexpr int EXIT_DIFFERENCES = 1;     // a stream or file is missing, differs or is extra, or a
                                        // directory has no dump
constexpr int EXIT_NOT_COMPARED = 2;    // a comparison could not be made (any error line), or
                                        // the command line was refused

// Runs the program on `argc` / `argv` (argv[0] is the program name) through `files`; returns
// the exit status. `unreadableArgument`, when not 0, is the position of an argument that the
// system gave in a form that does not convert to UTF-8 (argv holds it with U+FFFD in the
// places that did not): the command line is refused.
int runQelvor(int argc, char** argv, platform::FileSystem& files = platform::systemFileSystem(),
              int unreadableArgument = 0);
