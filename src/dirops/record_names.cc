#include "dirops/record_names.h"

namespace {

// The table is never filled beyond three quarters, so that a lookup ends soon.
constexpr uint32_t MOST_RECORDS = RECORD_NAME_SLOTS / 4 * 3;

}  // namespace

void RecordNames::clear() {
    for (uint64_t& slot : slots) slot = 0;
    count = 0;
    overflowed = false;
}

// FNV-1a, never 0 (the empty slot).
uint64_t RecordNames::hashOf(const uint8_t* name, int32_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ name[i]) * 1099511628211ull;
    return hash == 0 ? 1 : hash;
}

void RecordNames::add(const uint8_t* name, int32_t length) {
    uint64_t hash = hashOf(name, length);
    uint32_t at = static_cast<uint32_t>(hash) % RECORD_NAME_SLOTS;
    while (slots[at] != 0) {
        if (slots[at] == hash) return;
        at = (at + 1) % RECORD_NAME_SLOTS;
    }
    if (count == MOST_RECORDS) {
        overflowed = true;
        return;
    }
    slots[at] = hash;
    ++count;
}

bool RecordNames::contains(const uint8_t* name, int32_t length) const {
    uint64_t hash = hashOf(name, length);
    for (uint32_t at = static_cast<uint32_t>(hash) % RECORD_NAME_SLOTS; slots[at] != 0;
         at = (at + 1) % RECORD_NAME_SLOTS) {
        if (slots[at] == hash) return true;
    }
    return false;
}
