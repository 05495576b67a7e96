// Directory chains that reach the path limit, and the files in them whose whole path is longer
// than the system opens, for the tests of paths at and past MAX_PATH. POSIX only.
#pragma once

#ifndef _WIN32

#include <string>

namespace test {

// A real directory whose path has exactly `length` bytes (less than MAX_PATH), made of levels
// below `root` of at most 200 bytes each; `root` itself is made when it is missing.
std::string deepDirectory(const std::string& root, size_t length);

// Creates the file `name` in `directory`, holding `bytes`, relative to the directory so that
// their joined path may be longer than the system takes; fails the test when it cannot.
void createFileIn(const std::string& directory, const std::string& name,
                  const std::string& bytes = "");
// Makes directories "<prefix>0", "<prefix>1", ... in `directory` until the file system lists
// one of them after the entry `name`, so that a test can tell a walk that goes on past that
// entry from one that stopped there; returns the one listed after (empty, with a test failure,
// when 64 did not give one).
std::string directoryListedAfter(const std::string& directory, const std::string& name,
                                 const std::string& prefix);

// Removes the file `name` in `directory`, relative to it.
void removeFileIn(const std::string& directory, const std::string& name);

// Removes `name` in the open directory `directory` and everything below it, each step relative
// to its directory, so that paths longer than the system opens are removed too. Never follows
// a link.
void removeBelow(int directory, const char* name);

}  // namespace test

#endif  // _WIN32
