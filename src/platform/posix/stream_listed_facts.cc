// The kept facts live in thread storage: each thread lists the streams and the entries of its
// own directories.
#include "platform/posix/stream_listed_facts.h"

#include <stdint.h>
#include <sys/stat.h>

#include <vector>

#include "platform/posix/paths.h"
#include "platform/posix/recent_entry.h"

namespace posix {
namespace {

// The kept files by name: their names one after another in one string, and an open-addressing
// index over them, so that keeping a file allocates nothing once the storage has grown.
constexpr size_t INDEX_SLOTS = 2 * STREAM_LISTED_FACTS_ENTRIES;  // a power of two
constexpr uint16_t NO_FILE = 0xFFFF;

struct KeptFile {
    uint64_t hash;
    size_t nameOffset;
    size_t nameLength;
    FindFacts facts;
};

uint64_t hashOf(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

struct KeptFacts {
    std::string directory;  // the directory part of the kept files' paths
    std::string names;
    std::vector<KeptFile> files;
    std::vector<uint16_t> index;  // INDEX_SLOTS entries, NO_FILE where free
    bool claimed = false;         // a listing of the directory has begun: its last use
    unsigned long changesSeen = 0;

    void reset(std::string_view newDirectory, unsigned long changes) {
        directory.assign(newDirectory.data(), newDirectory.size());
        names.clear();
        files.clear();
        index.clear();  // made when the first file is kept: most listings keep nothing
        claimed = false;
        changesSeen = changes;
    }

    // The slot of `name`: where it is, or the free slot where it would go.
    size_t slotOf(std::string_view name, uint64_t hash) const {
        size_t slot = hash & (INDEX_SLOTS - 1);
        while (index[slot] != NO_FILE) {
            const KeptFile& file = files[index[slot]];
            if (file.hash == hash && std::string_view(names).substr(file.nameOffset,
                                                                      file.nameLength) == name) {
                break;
            }
            slot = (slot + 1) & (INDEX_SLOTS - 1);
        }
        return slot;
    }

    void keep(std::string_view name, const FindFacts& facts) {
        if (index.empty()) index.assign(INDEX_SLOTS, NO_FILE);
        uint64_t hash = hashOf(name);
        size_t slot = slotOf(name, hash);
        if (index[slot] != NO_FILE) {
            files[index[slot]].facts = facts;
            return;
        }
        if (files.size() >= STREAM_LISTED_FACTS_ENTRIES) return;
        index[slot] = static_cast<uint16_t>(files.size());
        files.push_back(KeptFile{hash, names.size(), name.size(), facts});
        names.append(name.data(), name.size());
    }

    const KeptFile* find(std::string_view name) const {
        if (index.empty()) return nullptr;
        size_t slot = slotOf(name, hashOf(name));
        return index[slot] == NO_FILE ? nullptr : &files[index[slot]];
    }
};

thread_local KeptFacts kept;

bool keptFor(const std::string& directory) {
    return kept.directory == directory && kept.changesSeen == entryChangeCount();
}

}  // namespace

void keepStreamListedFacts(const std::string& path, const EntryFacts& facts) {
    if (S_ISLNK(facts.st.st_mode)) return;
    std::string_view directory, name;
    splitAtLastSlash(path, &directory, &name);
    if (name.empty()) return;
    if (kept.directory == directory && kept.claimed) return;  // its listing is under way
    if (kept.directory != directory || kept.changesSeen != entryChangeCount()) {
        kept.reset(directory, entryChangeCount());
    }
    kept.keep(name, findFactsOf(facts));
}

bool recallStreamListedFacts(const std::string& directory, std::string_view name,
                             FindFacts* found) {
    if (!kept.claimed || !keptFor(directory)) return false;
    const KeptFile* file = kept.find(name);
    if (file == nullptr) return false;
    *found = file->facts;
    return true;
}

void claimStreamListedFacts(const std::string& directory) {
    if (keptFor(directory) && !kept.claimed) {
        kept.claimed = true;
        return;
    }
    kept.reset(std::string_view(), entryChangeCount());  // a later listing finds nothing kept
}

void finishStreamListedFacts(const std::string& directory) {
    if (kept.claimed && kept.directory == directory) kept.reset(std::string_view(), entryChangeCount());
}

}  // namespace posix
