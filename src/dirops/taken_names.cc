#include "dirops/taken_names.h"

#include <algorithm>

namespace {

constexpr size_t FIRST_SLOTS = 64;

// The final mix of splitmix64: every bit of the input reaches every bit of the output.
uint64_t mixed(uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

void TakenNames::clear() {
    std::fill(slots_.begin(), slots_.end(), 0);
    count_ = 0;
}

bool TakenNames::take(uint64_t key) {
    if (key == 0) key = 1;
    if (slots_.empty()) slots_.assign(FIRST_SLOTS, 0);
    size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(mixed(key)) & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        if (slots_[at] == key) return false;
    }
    if (count_ == MOST_TAKEN_NAMES) return true;
    slots_[at] = key;
    if (++count_ * 2 > slots_.size()) grow();
    return true;
}

void TakenNames::grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (uint64_t key : old) {
        if (key == 0) continue;
        size_t at = static_cast<size_t>(mixed(key)) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = key;
    }
}

uint64_t fileNameKey(uint64_t foldedNameHash, uint64_t device, uint64_t inode) {
    uint64_t key = mixed(mixed(foldedNameHash ^ device) ^ inode);
    return key == 0 ? 1 : key;
}
