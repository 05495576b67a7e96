// Records the steps of a TreeWalker and puts them in an order that does not depend on the order
// in which the file system lists a directory, so that a walk can be compared with a table.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "walk/tree_walker.h"

namespace test {

struct WalkStep {
    bool more;         // what next() returned
    uint32_t flags;    // stepFlags
    std::string path;  // path
    std::string name;  // currentName, "(null)" when it is null
    int32_t depth;     // currentDepth

    bool operator==(const WalkStep& other) const {
        return more == other.more && flags == other.flags && path == other.path &&
               name == other.name && depth == other.depth;
    }
};

std::ostream& operator<<(std::ostream& out, const WalkStep& step);

// Calls next() once and records what the walker shows afterwards.
WalkStep takeStep(TreeWalker& walker);
// Calls next() until it returns false (at most `limit` times), recording every call, the last
// one included.
std::vector<WalkStep> walkToEnd(TreeWalker& walker, size_t limit = 1000000);

// Sorts the entries of every listing by name, each entry together with everything reported
// below it, keeping each listing's end report after its entries. STEP_FIRST must be set on the
// first entry of each listing only (checked with gtest); it is moved to the first entry in the
// sorted order. Steps after the walk of level 0 are kept as they are.
std::vector<WalkStep> inNameOrder(const std::vector<WalkStep>& steps);

#ifndef _WIN32
// The number of open file descriptors of this process (from /proc/self/fd).
int openDescriptorCount();
#endif

}  // namespace test
