#include "dirops/record_names.h"

#include "common/name_case.h"

void RecordNames::clear() {
    if (!zeroed_) {
        for (uint64_t& slot : slots_) slot = 0;
        zeroed_ = true;
    }
    for (uint32_t i = 0; i < count_; ++i) slots_[filled_[i]] = 0;
    count_ = 0;
    overflowed_ = false;
    withoutCase_ = false;
}

// FNV-1a, never 0 (the empty slot).
uint64_t RecordNames::hashOf(const uint8_t* name, int32_t length) const {
    if (withoutCase_) return foldedBytesHash(name, length);
    uint64_t hash = 14695981039346656037ull;
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ name[i]) * 1099511628211ull;
    return hash == 0 ? 1 : hash;
}

void RecordNames::add(const uint8_t* name, int32_t length) {
    uint64_t hash = hashOf(name, length);
    uint32_t at = static_cast<uint32_t>(hash) % RECORD_NAME_SLOTS;
    while (slots_[at] != 0) {
        if (slots_[at] == hash) return;
        at = (at + 1) % RECORD_NAME_SLOTS;
    }
    if (count_ == MOST_RECORD_NAMES) {
        overflowed_ = true;
        return;
    }
    slots_[at] = hash;
    filled_[count_++] = static_cast<uint16_t>(at);
}

bool RecordNames::contains(const uint8_t* name, int32_t length) const {
    uint64_t hash = hashOf(name, length);
    for (uint32_t at = static_cast<uint32_t>(hash) % RECORD_NAME_SLOTS; slots_[at] != 0;
         at = (at + 1) % RECORD_NAME_SLOTS) {
        if (slots_[at] == hash) return true;
    }
    return false;
}
