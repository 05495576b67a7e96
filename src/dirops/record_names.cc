/*
 * Keeps a set of names as 64-bit hashes in a table with linear probing; clear() must run before
 * the first add() or contains(), as nothing else zeroes the slots.
 */
#include "dirops/record_names.h"

void RecordNames::clear() {
    if (!zeroed) {
        for (uint64_t& slot : slots) slot = 0;
        zeroed = true;
    }
    for (uint32_t i = 0; i < count; ++i) slots[filled[i]] = 0;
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
    // Tested only after the probe, so a name already held never marks a full set incomplete;
    // stopping at 12288 of 16384 slots leaves empty ones to end each probe.
    if (count == MOST_RECORD_NAMES) {
        overflowed = true;
        return;
    }
    slots[at] = hash;
    filled[count++] = static_cast<uint16_t>(at);
}

bool RecordNames::contains(const uint8_t* name, int32_t length) const {
    uint64_t hash = hashOf(name, length);
    // An empty slot proves absence, since hashes are never removed singly.
    for (uint32_t at = static_cast<uint32_t>(hash) % RECORD_NAME_SLOTS; slots[at] != 0;
         at = (at + 1) % RECORD_NAME_SLOTS) {
        if (slots[at] == hash) return true;
    }
    return false;
}
