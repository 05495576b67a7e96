#include "dirops/kept_listing.h"

#include "platform/system_names.h"

namespace {

// The kept entries, given in the order the listing found them.
class KeptEntries final : public platform::DirectoryListing {
public:
    explicit KeptEntries(std::vector<KeptEntry>&& entries) : entries_(std::move(entries)) {}

    platform::Status next(platform::ListedEntry* entry) override {
        if (next_ == entries_.size()) return platform::Status{platform::Failure::EndOfListing, 0};
        const KeptEntry& kept = entries_[next_++];
        entry->name = kept.name.c_str();
        entry->nameLength = static_cast<uint32_t>(kept.name.size());
        entry->facts = kept.facts;
        return platform::Status::success();
    }

private:
    std::vector<KeptEntry> entries_;
    size_t next_ = 0;
};

}  // namespace

void KeptListing::begin(const char* pattern) {
    drop();
    pattern_ = pattern;
    collecting_ = true;
}

void KeptListing::take(const platform::ListedEntry& entry) {
    if (!collecting_ || !(entry.facts.attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (entries_.size() == KEPT_DIRECTORIES_MAX) {
        drop();  // too many to keep: the walk lists the directory itself
        return;
    }
    entries_.push_back(KeptEntry{std::string(entry.name, entry.nameLength), entry.facts});
}

void KeptListing::end(bool whole) {
    whole_ = collecting_ && whole && !entries_.empty();
    collecting_ = false;
    if (!whole_) drop();
}

void KeptListing::drop() {
    pattern_.clear();
    entries_.clear();
    collecting_ = whole_ = false;
}

bool KeptListing::holds(const char* pattern) const { return whole_ && pattern_ == pattern; }

std::unique_ptr<platform::DirectoryListing> KeptListing::release() {
    std::unique_ptr<platform::DirectoryListing> given(new KeptEntries(std::move(entries_)));
    drop();
    return given;
}
