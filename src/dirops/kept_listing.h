// The subdirectories a directory's own listing found, kept for the walk that enters that
// directory next, so that it is not listed a second time. Only a listing that ran to its end is
// kept, and only its directories (with "." and ".."), at most KEPT_DIRECTORIES_MAX of them: a
// directory with more is listed again by the walk. The facts are as old as that listing, as a
// walk's own would be a moment later.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

constexpr size_t KEPT_DIRECTORIES_MAX = 4096;

struct KeptEntry {
    std::string name;
    platform::EntryFacts facts;
};

class KeptListing {
public:
    // A listing of the search `pattern` begins: what was kept before goes.
    void begin(const char* pattern);
    // An entry of the listing; kept when it is a directory.
    void take(const platform::ListedEntry& entry);
    // The listing ended: `whole` when it reached its end without an error.
    void end(bool whole);
    // Forgets what is kept.
    void drop();

    // Whether a whole listing of the search `pattern` is kept.
    bool holds(const char* pattern) const;
    // The kept listing, as a listing to read from; nothing is kept afterwards.
    std::unique_ptr<platform::DirectoryListing> release();

private:
    std::string pattern_;
    std::vector<KeptEntry> entries_;
    bool collecting_ = false;
    bool whole_ = false;
};
