#include "platform/posix/listing_cache.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

namespace posix {
namespace {

struct KeptListing {
    std::string directory;  // empty: a free slot
    std::vector<ListedEntry> entries;
    unsigned long long keptAt = 0;
};

struct ListingCache {
    std::mutex lock;
    KeptListing slots[CACHED_LISTINGS];
    unsigned long long clock = 0;
};

ListingCache& cache() {
    static ListingCache listings;
    return listings;
}

// The slot a new listing of `directory` takes: its own, a free one, else the oldest.
KeptListing& slotFor(ListingCache& c, const std::string& directory) {
    KeptListing* chosen = &c.slots[0];
    for (KeptListing& slot : c.slots) {
        if (slot.directory == directory) return slot;
        if (slot.directory.empty()) {
            if (!chosen->directory.empty()) chosen = &slot;
        } else if (!chosen->directory.empty() && slot.keptAt < chosen->keptAt) {
            chosen = &slot;
        }
    }
    return *chosen;
}

}  // namespace

FindFacts findFactsOf(const EntryFacts& facts) {
    FindFacts f;
    f.attributes = facts.attributes;
    // struct stat has no birth time; the last write stands in for creation, as everywhere in
    // this layer.
    f.creation = fileTimeFromTimespec(facts.st.st_mtim);
    f.access = fileTimeFromTimespec(facts.st.st_atim);
    f.write = fileTimeFromTimespec(facts.st.st_mtim);
    if (S_ISREG(facts.st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(facts.st.st_size);
        f.sizeHigh = static_cast<DWORD>(size >> 32);
        f.sizeLow = static_cast<DWORD>(size);
    }
    return f;
}

void keepListing(const std::string& directory, std::vector<ListedEntry>&& entries) {
    if (directory.empty() || entries.size() > CACHED_LISTING_ENTRIES) return;
    ListingCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    KeptListing& slot = slotFor(c, directory);
    slot.directory = directory;
    slot.entries = std::move(entries);
    slot.keptAt = ++c.clock;
}

bool takeListing(const std::string& directory, std::vector<ListedEntry>* entries) {
    ListingCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    for (KeptListing& slot : c.slots) {
        if (slot.directory != directory) continue;
        *entries = std::move(slot.entries);
        slot.entries = std::vector<ListedEntry>();  // its memory goes with the listing taken
        slot.directory.clear();
        return true;
    }
    return false;
}

}  // namespace posix
