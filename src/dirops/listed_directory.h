// A directory's listing read whole at once, for a verify that needs its entries' facts twice:
// for the file of each record, then for the entries no record names. At most
// LISTED_ENTRIES_MAX entries are kept; a larger directory is examined record by record and
// listed again, as before there was this copy.
#pragma once

#include <stdint.h>

#include <string_view>
#include <unordered_map>
#include <vector>

#include "dirops/kept_listing.h"
#include "platform/file_system.h"

constexpr size_t LISTED_ENTRIES_MAX = 65536;

class ListedDirectory {
public:
    // Reads the listing of the search `pattern`, forgetting the one read before.
    void read(platform::FileSystem& files, const char* pattern);
    void clear();

    // Whether the search worked and every entry it gave is kept.
    bool searched() const { return searched_; }
    bool keptWhole() const { return keptWhole_; }
    // How the listing ended: EndOfListing, or the failure that broke it off.
    const platform::Status& end() const { return end_; }
    const std::vector<KeptEntry>& entries() const { return entries_; }
    // The facts of the entry named `name`, or null when no kept entry has that name.
    const platform::EntryFacts* factsOf(const char* name, size_t length) const;

private:
    std::vector<KeptEntry> entries_;
    std::unordered_map<std::string_view, size_t> byName_;
    bool searched_ = false;
    bool keptWhole_ = false;
    platform::Status end_;
};
