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
    poolUsed = 0;
    pairCount = 0;
    overflowed = false;
    memset(slots, 0, sizeof slots);
}

bool StreamNameTable::isPair(const Pair& p, const uint8_t* file, uint32_t fileLength,
                             const uint8_t* stream, uint32_t streamLength, uint32_t hash) const {
    return p.hash == hash && p.fileLength == fileLength && p.streamLength == streamLength &&
           memcmp(pool + p.fileAt, file, fileLength) == 0 &&
           memcmp(pool + p.streamAt, stream, streamLength) == 0;
}

uint32_t StreamNameTable::slotOf(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                                 uint32_t streamLength, uint32_t hash) const {
    uint32_t slot = hash & (SLOT_COUNT - 1);
    // The table is never more than half full, so an empty slot always ends the search.
    while (slots[slot] != 0 &&
           !isPair(pairs[slots[slot] - 1], file, fileLength, stream, streamLength, hash)) {
        slot = (slot + 1) & (SLOT_COUNT - 1);
    }
    return slot;
}

void StreamNameTable::add(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                          uint32_t streamLength) {
    uint32_t hash = hashOf(file, fileLength, stream, streamLength);
    uint32_t slot = slotOf(file, fileLength, stream, streamLength, hash);
    if (slots[slot] != 0) return;  // recorded twice: one pair
    if (pairCount == MAX_PAIRS || POOL_BYTES - poolUsed < fileLength + streamLength) {
        overflowed = true;
        return;
    }
    Pair& p = pairs[pairCount];
    p.fileAt = poolUsed;
    p.fileLength = fileLength;
    memcpy(pool + poolUsed, file, fileLength);
    poolUsed += fileLength;
    p.streamAt = poolUsed;
    p.streamLength = streamLength;
    memcpy(pool + poolUsed, stream, streamLength);
    poolUsed += streamLength;
    p.hash = hash;
    slots[slot] = static_cast<uint16_t>(++pairCount);
}

bool StreamNameTable::contains(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                               uint32_t streamLength) const {
    uint32_t hash = hashOf(file, fileLength, stream, streamLength);
    return slots[slotOf(file, fileLength, stream, streamLength, hash)] != 0;
}
