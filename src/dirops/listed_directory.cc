#include "dirops/listed_directory.h"

void ListedDirectory::clear() {
    byName_.clear();
    entries_.clear();
    searched_ = keptWhole_ = false;
    end_ = platform::Status{};
}

void ListedDirectory::read(platform::FileSystem& files, const char* pattern) {
    clear();
    std::unique_ptr<platform::DirectoryListing> listing;
    end_ = files.search(pattern, false, &listing);
    searched_ = end_.ok();
    if (!searched_) return;
    keptWhole_ = true;
    platform::ListedEntry entry;
    while ((end_ = listing->next(&entry)).ok()) {
        if (entries_.size() == LISTED_ENTRIES_MAX) {
            keptWhole_ = false;
            entries_.clear();
            return;
        }
        entries_.push_back(KeptEntry{std::string(entry.name, entry.nameLength), entry.facts});
    }
    // Indexed once the names no longer move.
    byName_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) byName_.emplace(entries_[i].name, i);
}

const platform::EntryFacts* ListedDirectory::factsOf(const char* name, size_t length) const {
    auto found = byName_.find(std::string_view(name, length));
    return found == byName_.end() ? nullptr : &entries_[found->second].facts;
}
