// Builds small directory trees for the tests of the tree walk.
#pragma once

#include <string>
#include <vector>

namespace test {

// Creates each entry below `root`: a name ending in '/' is a directory, any other name a file
// holding one byte. Names use '/' between levels; parents are created as needed.
void buildTree(const std::string& root, const std::vector<std::string>& entries);

}  // namespace test
