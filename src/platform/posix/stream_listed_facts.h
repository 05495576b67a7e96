// The facts of the files of one directory whose streams FindFirstStreamW listed, kept for the
// listing of that directory that most often follows: a verify lists the streams of every file
// its dump records, then lists the directory for the entries the dump lacks. That listing takes
// a file's facts from here instead of examining it a second time (a file changed in between may
// be described by these facts, as a listing's own facts may be a moment after it).
//
// One directory per thread, at most STREAM_LISTED_FACTS_ENTRIES files, links never (a listing
// reads a link's target itself). What is kept serves one listing of the directory, and nothing
// is recalled after this thread changed anything through the layer.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

#include "platform/posix/entry_facts.h"
#include "platform/posix/listing_cache.h"

namespace posix {

constexpr size_t STREAM_LISTED_FACTS_ENTRIES = 1024;

// FindFirstStreamW examined the entry at `path`.
void keepStreamListedFacts(const std::string& path, const EntryFacts& facts);
// A listing of `directory` meets its entry `name`: true, with `*found`, when its facts are kept.
bool recallStreamListedFacts(const std::string& directory, std::string_view name,
                             FindFacts* found);
// A listing of `directory` has begun: what was kept for it serves this listing and no later one.
void claimStreamListedFacts(const std::string& directory);
// That listing has ended: what it took is forgotten, and stream listings may keep anew.
void finishStreamListedFacts(const std::string& directory);

}  // namespace posix
