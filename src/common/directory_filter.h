// Which directories a walk leaves out: those whose name matches an /XD: pattern, and every
// directory named ".git" below an operand, since a dump inside a repository's metadata breaks it
// (git reads each file of .git/refs as a reference). An operand itself is always processed.
#pragma once

#include <stdint.h>

#include "common/name_patterns.h"

enum class DirectoryLeftOut : uint8_t { No, ByPattern, AsRepository };

class DirectoryFilter {
public:
    // The /XD: patterns of `patterns`, which must outlive the filter.
    void choose(const NamePatterns& patterns) { chosen_ = &patterns; }

    bool hasPatterns() const;
    // Whether a directory named `name`, met below an operand, is left out of the walk.
    DirectoryLeftOut leavesOut(const char* name) const;
    // Whether a directory named `name` matches an /XD: pattern (a backup with /D records no such
    // directory).
    bool matchesPattern(const char* name) const;

private:
    const NamePatterns* chosen_ = nullptr;
};
