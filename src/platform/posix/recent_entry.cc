// The kept facts live in fixed, constant-initialised thread storage: DeleteFileA forgets them,
// and it may run in a console control routine (signal context), where nothing may allocate or
// construct thread storage on first use.
#include "platform/posix/recent_entry.h"

#include <string.h>

#include "platform/win32.h"

namespace posix {
namespace {

// A path kept with what was learned of it; `length` 0: none.
struct KeptPath {
    char path[MAX_PATH];
    size_t length;

    bool is(const char* other) const {
        return length != 0 && other != nullptr && strncmp(path, other, length + 1) == 0;
    }
    void keep(const char* other) {
        size_t n = other == nullptr ? 0 : strlen(other);
        if (n == 0 || n >= sizeof path) {
            length = 0;  // too long to keep: nothing is recalled for it
            return;
        }
        memcpy(path, other, n + 1);
        length = n;
    }
};

struct ListedEntry {
    KeptPath kept;
    EntryFacts facts;
};

// Whether the entry exists and is a link holds until this thread changes that entry; its other
// facts only until this thread changes anything (`changesSeen`).
struct ExaminedEntry {
    KeptPath kept;
    EntryFacts facts;
    unsigned long changesSeen;
};

// One of each per thread: each thread lists and opens its own entries.
thread_local ListedEntry listed;
thread_local ExaminedEntry examined;
thread_local unsigned long changes = 0;

bool recallExaminedFacts(const char* path, EntryFacts* facts) {
    if (!examined.kept.is(path) || examined.changesSeen != changes) return false;
    *facts = examined.facts;
    return true;
}

}  // namespace

void rememberListedEntry(const char* path, const EntryFacts& facts) {
    listed.kept.keep(path);
    listed.facts = facts;
}

void forgetListedEntry() { listed.kept.length = 0; }

bool recallListedEntry(const char* path, EntryFacts* facts) {
    if (!listed.kept.is(path)) return false;
    *facts = listed.facts;
    return true;
}

void forgetEntry(const char* path) {
    noteEntryChange();
    if (listed.kept.is(path)) listed.kept.length = 0;
    if (examined.kept.is(path)) examined.kept.length = 0;
}

void noteEntryChange() { ++changes; }

unsigned long entryChangeCount() { return changes; }

void rememberExaminedEntry(const char* path, const EntryFacts& facts) {
    examined.kept.keep(path);
    examined.facts = facts;
    examined.changesSeen = changes;
}

bool recallExistingEntry(const char* path, struct stat* st) {
    if (listed.kept.is(path)) {  // asked for every stream open: the lstat alone is copied
        *st = listed.facts.st;
        return true;
    }
    if (!examined.kept.is(path)) return false;
    *st = examined.facts.st;
    return true;
}

void noteStreamSet(const char* path) {
    bool factsStay = examined.kept.is(path) && examined.changesSeen == changes &&
                     streamSetsKeepFacts(examined.facts.st.st_dev);
    if (!factsStay) noteEntryChange();
}

bool examineEntryRecalling(const char* path, bool followLink, EntryFacts* facts, int* error) {
    if ((recallListedEntry(path, facts) || recallExaminedFacts(path, facts)) &&
        !(followLink && S_ISLNK(facts->st.st_mode))) {
        return true;
    }
    return examineEntry(path, followLink, facts, error);
}

}  // namespace posix
