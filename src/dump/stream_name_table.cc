#include "dump/stream_name_table.h"

#include <string.h>

namespace {

// FNV-1a over the file's name, a separator that no byte sequence alone makes, and the stream's.
uint32_t hashOf(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                uint32_t streamLength) {
    uint32_t hash = 2166136261u;
    auto take = [&hash](const uint8_t* bytes, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    };
    take(file, fileLength);
    hash = (hash ^ 0x100u) * 16777619u;
    take(stream, streamLength);
    return hash;
}

}  // namespace

void StreamNameTable::clear() {
    poolUsed_ = 0;
    pairCount_ = 0;
    overflowed_ = false;
    memset(slots_, 0, sizeof slots_);
}

bool StreamNameTable::isPair(const Pair& p, const uint8_t* file, uint32_t fileLength,
                             const uint8_t* stream, uint32_t streamLength, uint32_t hash) const {
    return p.hash == hash && p.fileLength == fileLength && p.streamLength == streamLength &&
           memcmp(pool_ + p.fileAt, file, fileLength) == 0 &&
           memcmp(pool_ + p.streamAt, stream, streamLength) == 0;
}

uint32_t StreamNameTable::slotOf(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                                 uint32_t streamLength, uint32_t hash) const {
    uint32_t slot = hash & (SLOT_COUNT - 1);
    // The table is never more than half full, so an empty slot always ends the search.
    while (slots_[slot] != 0 &&
           !isPair(pairs_[slots_[slot] - 1], file, fileLength, stream, streamLength, hash)) {
        slot = (slot + 1) & (SLOT_COUNT - 1);
    }
    return slot;
}

void StreamNameTable::add(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                          uint32_t streamLength) {
    uint32_t hash = hashOf(file, fileLength, stream, streamLength);
    uint32_t slot = slotOf(file, fileLength, stream, streamLength, hash);
    if (slots_[slot] != 0) return;  // recorded twice: one pair
    if (pairCount_ == MAX_PAIRS || POOL_BYTES - poolUsed_ < fileLength + streamLength) {
        overflowed_ = true;
        return;
    }
    Pair& p = pairs_[pairCount_];
    p.fileAt = poolUsed_;
    p.fileLength = fileLength;
    memcpy(pool_ + poolUsed_, file, fileLength);
    poolUsed_ += fileLength;
    p.streamAt = poolUsed_;
    p.streamLength = streamLength;
    memcpy(pool_ + poolUsed_, stream, streamLength);
    poolUsed_ += streamLength;
    p.hash = hash;
    slots_[slot] = static_cast<uint16_t>(++pairCount_);
}

bool StreamNameTable::contains(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                               uint32_t streamLength) const {
    uint32_t hash = hashOf(file, fileLength, stream, streamLength);
    return slots_[slotOf(file, fileLength, stream, streamLength, hash)] != 0;
}
