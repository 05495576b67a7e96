#include "dirops/listed_directory.h"

void ListedDirectory::clear() {
    byName_.clear();
    entries_.clear();
    names_.clear();
    expected_ = 0;
    indexed_ = searched_ = keptWhole_ = false;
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
            names_.clear();
            return;
        }
        entries_.push_back(Entry{names_.size(), entry.nameLength, entry.facts});
        names_.append(entry.name, entry.nameLength);
        names_.push_back('\0');
    }
}

platform::ListedEntry ListedDirectory::entry(size_t index) const {
    const Entry& kept = entries_[index];
    return platform::ListedEntry{names_.data() + kept.nameOffset, kept.nameLength, kept.facts};
}

void ListedDirectory::buildIndex() {
    byName_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) byName_.emplace(nameOf(entries_[i]), i);
    indexed_ = true;
}

const platform::EntryFacts* ListedDirectory::factsOf(const char* name, size_t length) {
    std::string_view wanted(name, length);
    for (size_t i = expected_; i < entries_.size() && i < expected_ + 3; ++i) {
        if (nameOf(entries_[i]) != wanted) continue;
        expected_ = i + 1;
        return &entries_[i].facts;
    }
    if (!indexed_) buildIndex();
    auto found = byName_.find(wanted);
    if (found == byName_.end()) return nullptr;
    expected_ = found->second + 1;
    return &entries_[found->second].facts;
}
