// The names of the named alternate data streams that a dump records, each with its file's name,
// in a table of fixed room. A backup gathers those its new dump records, and then looks up
// those of the dump it is about to replace: one not found exists in the old dump only.
#pragma once

#include <stdint.h>

class StreamNameTable {
public:
    StreamNameTable() { clear(); }
    StreamNameTable(const StreamNameTable&) = delete;
    StreamNameTable& operator=(const StreamNameTable&) = delete;

    void clear();
    // Learns the stream `stream` (its name's bytes as the dump holds them) of the file `file`.
    // Past the table's room it learns nothing more and reports itself full.
    void add(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
             uint32_t streamLength);
    // Whether the table holds that stream of that file.
    bool contains(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                  uint32_t streamLength) const;
    // Some names did not fit: whether the table holds one it does not find cannot be told.
    bool full() const { return overflowed_; }

private:
    static constexpr uint32_t MAX_PAIRS = 1024;
    static constexpr uint32_t SLOT_COUNT = 2 * MAX_PAIRS;  // a power of two
    static constexpr uint32_t POOL_BYTES = 32 * 1024;

    struct Pair {
        uint32_t fileAt;
        uint32_t fileLength;
        uint32_t streamAt;
        uint32_t streamLength;
        uint32_t hash;
    };

    // The slot that holds the pair, or the empty slot where it would go.
    uint32_t slotOf(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                    uint32_t streamLength, uint32_t hash) const;
    bool isPair(const Pair& p, const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                uint32_t streamLength, uint32_t hash) const;

    uint8_t pool_[POOL_BYTES];
    uint32_t poolUsed_;
    Pair pairs_[MAX_PAIRS];
    uint32_t pairCount_;
    uint16_t slots_[SLOT_COUNT];  // 0: empty, else a pair's index + 1
    bool overflowed_;
};
