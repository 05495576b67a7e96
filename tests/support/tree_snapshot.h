// Snapshots of directory trees, to prove that a run changed nothing where it must not.
// POSIX only: they read extended attributes, change times and symbolic links.
#pragma once

#ifndef _WIN32

#include <string>
#include <vector>

namespace test {

// A text that describes everything below `root` (and `root` itself) that a program could change:
// for each entry its path relative to `root`, type, permission bits, size, modification and
// change times, link target, the bytes (or a digest) of a regular file, and every extended
// attribute with its value. Entries are listed in sorted order, one per line, so two snapshots
// can be compared as strings and their difference read in a test failure.
// An entry whose relative path is listed in `opaque` is described by its type alone: nothing
// inside it, nor its times, attributes or contents, is looked at.
// Symbolic links are never followed. Reading changes no change time, so a snapshot taken twice
// of an untouched tree is the same.
std::string snapshotTree(const std::string& root, const std::vector<std::string>& opaque = {});

// The lines of `before` and `after` that differ, marked "-" and "+"; empty when they are equal.
std::string snapshotDifference(const std::string& before, const std::string& after);

// The extended attributes of one entry (the link itself for a link), with their values.
std::string attributesText(const std::string& path);

// Which of `paths` exist (lstat, a link counts even when dangling), as one line per path.
std::string existingPaths(const std::vector<std::string>& paths);

}  // namespace test

#endif
