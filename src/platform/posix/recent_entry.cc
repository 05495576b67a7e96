#include "platform/posix/recent_entry.h"

#include <string>

namespace posix {
namespace {

struct ListedEntry {
    std::string path;  // empty: the listing is at no entry
    EntryFacts facts;
};

struct ExaminedEntry {
    std::string path;  // empty: none
    bool isLink = false;
};

// One of each per thread: each thread lists and opens its own entries.
thread_local ListedEntry listed;
thread_local ExaminedEntry examined;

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
    if (path == nullptr) return;
    if (listed.path == path) listed.path.clear();
    if (examined.path == path) examined.path.clear();
}

void rememberExaminedEntry(const char* path, bool isLink) {
    examined.path.assign(path);
    examined.isLink = isLink;
}

bool recallExistingEntry(const char* path, bool* isLink) {
    EntryFacts facts;
    if (recallListedEntry(path, &facts)) {
        *isLink = S_ISLNK(facts.st.st_mode);
        return true;
    }
    if (examined.path.empty() || path == nullptr || examined.path != path) return false;
    *isLink = examined.isLink;
    return true;
}

bool examineEntryRecalling(const char* path, bool followLink, EntryFacts* facts, int* error) {
    if (recallListedEntry(path, facts) && !(followLink && S_ISLNK(facts->st.st_mode))) {
        return true;
    }
    return examineEntry(path, followLink, facts, error);
}

}  // namespace posix
