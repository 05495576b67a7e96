#include "platform/posix/recent_entry.h"

#include <string>

namespace posix {
namespace {

struct ListedEntry {
    std::string path;  // empty: the listing is at no entry
    EntryFacts facts;
};

// One per thread: each thread lists its own directories.
thread_local ListedEntry listed;

}  // namespace

void rememberListedEntry(const char* path, const EntryFacts& facts) {
    listed.path.assign(path);
    listed.facts = facts;
}

void forgetListedEntry() { listed.path.clear(); }

bool recallListedEntry(const char* path, EntryFacts* facts) {
    if (listed.path.empty() || path == nullptr || listed.path != path) return false;
    *facts = listed.facts;
    return true;
}

void forgetEntry(const char* path) {
    if (path != nullptr && listed.path == path) listed.path.clear();
}

bool examineEntryRecalling(const char* path, bool followLink, EntryFacts* facts, int* error) {
    if (recallListedEntry(path, facts) && !(followLink && S_ISLNK(facts->st.st_mode))) {
        return true;
    }
    return examineEntry(path, followLink, facts, error);
}

}  // namespace posix
