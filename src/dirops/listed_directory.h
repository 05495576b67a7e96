// A directory's listing read whole at once, for a verify that needs its entries' facts twice:
// for the file of each record, then for the entries no record names. At most
// LISTED_ENTRIES_MAX entries are kept; a larger directory is examined record by record and
// listed again, as before there was this copy.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    size_t size() const { return entries_.size(); }
    // Entry `index` in listing order (its name lasts as long as the listing is kept).
    platform::ListedEntry entry(size_t index) const;
    // The facts of the entry named `name`, or null when no kept entry has that name. Names
    // asked in listing order (as a dump's records come) are found without an index.
    const platform::EntryFacts* factsOf(const char* name, size_t length);

private:
    struct Entry {
        size_t nameOffset;  // in names_, each name NUL-ended
        uint32_t nameLength;
        platform::EntryFacts facts;
    };
    std::string_view nameOf(const Entry& entry) const {
        return std::string_view(names_.data() + entry.nameOffset, entry.nameLength);
    }
    void buildIndex();

    std::string names_;
    std::vector<Entry> entries_;
    size_t expected_ = 0;  // the entry the next name asked is likely to be
    bool indexed_ = false;
    std::unordered_map<std::string_view, size_t> byName_;
    bool searched_ = false;
    bool keptWhole_ = false;
    platform::Status end_;
};
