// Listings kept for the next listing of the same directory. The directory processor lists a
// directory whole, and the walker lists it again a moment later only to find its
// subdirectories: the walker's listing (FindExSearchLimitToDirectories) takes the one the
// processor left instead of reading the directory from the kernel again. Since only such a
// listing takes it, a kept listing holds the directory's subdirectories alone.
//
// A kept listing serves one later listing only, a directory of more than CACHED_LISTING_ENTRIES
// subdirectories is never kept (it is listed twice), and at most CACHED_LISTINGS are kept at
// once, the oldest forgotten first: memory stays flat whatever the tree. Safe with several
// threads.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/posix/entry_facts.h"
#include "platform/win32.h"

namespace posix {

constexpr size_t CACHED_LISTING_ENTRIES = 1024;
constexpr size_t CACHED_LISTINGS = 8;
// Room set aside for a listing's subdirectories when its recording begins: most directories
// fit in it, so their listing is recorded without the vector growing again and again.
constexpr size_t RECORDED_ENTRIES_RESERVED = 16;

// What the find data of one entry says, but its name.
struct FindFacts {
    DWORD attributes = 0;
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
    DWORD reparseTag = 0;
};

// The find data of an entry whose facts these are (struct stat has no birth time: the last
// write stands in for creation, as everywhere in this layer).
FindFacts findFactsOf(const EntryFacts& facts);

struct ListedEntry {
    std::string name;
    FindFacts facts;
};

// Keeps the whole listing of `directory`, in the order it was listed.
void keepListing(const std::string& directory, std::vector<ListedEntry>&& entries);
// Takes the listing kept for `directory`; false when there is none.
bool takeListing(const std::string& directory, std::vector<ListedEntry>* entries);

}  // namespace posix
