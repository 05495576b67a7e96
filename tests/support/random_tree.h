// Random directory trees for the tests that compare the runs of one and of several workers: odd
// names, user attributes on files and directories, links, FIFOs, one directory with more lines
// than a worker may keep for the console, and entries whose names the tests' faults aim at.
// The same seed builds the same tree, times included, so that two copies can be compared.
// POSIX only.
#pragma once

#ifndef _WIN32

#include <stdint.h>

#include <map>
#include <string>

namespace test {

// Names the tree holds for fault injection: files whose reading or opening fails, directories
// that cannot be listed, and a directory whose listing breaks off.
constexpr const char* FAILING_READ_PART = "bad-read";
constexpr const char* FAILING_OPEN_PART = "bad-open";
constexpr const char* UNLISTABLE_PART = "locked";

// Builds a tree below `root` (an existing empty directory) from `seed`, and gives every entry a
// fixed modification time. With `unlistable`, some directories are named for UNLISTABLE_PART.
void buildRandomTree(const std::string& root, uint32_t seed, bool unlistable = true);

// Gives `root` and every entry below it a modification time that depends only on its place in
// the walk: two trees built alike and changed alike get the same times again.
void setFixedTimes(const std::string& root);

// Every entry below `root` by relative path: its type, modification time, link target and
// user attributes with their values; what a restore must bring back the same way.
std::map<std::string, std::string> restoredState(const std::string& root);

// Every file named `name` below `root`, by relative path, with its bytes.
std::map<std::string, std::string> filesNamed(const std::string& root, const std::string& name);

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace test

#endif
