// The names of the named alternate data streams that a dump records, each with its file's name,
// in a table of fixed room. A backup learns those of the dump it is about to replace and marks
// those that its new dump records again: the ones left unmarked exist in the old dump only.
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
    // The new dump records that stream too.
    void mark(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
              uint32_t streamLength);
    // Some names did not fit: which of them the new dump lacks cannot be told.
    bool full() const { return overflowed; }
    // Calls `visit(file, fileLength)` for the file of each stream not marked, until it returns
    // true; true when one did.
    template <typename Visit>
    bool anyUnmarked(Visit visit) const {
        for (uint32_t i = 0; i < pairCount; ++i) {
            const Pair& p = pairs[i];
            if (!p.marked && visit(pool + p.fileAt, p.fileLength)) return true;
        }
        return false;
    }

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
        bool marked;
    };

    // The slot that holds the pair, or the empty slot where it would go.
    uint32_t slotOf(const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                    uint32_t streamLength, uint32_t hash) const;
    bool isPair(const Pair& p, const uint8_t* file, uint32_t fileLength, const uint8_t* stream,
                uint32_t streamLength, uint32_t hash) const;

    uint8_t pool[POOL_BYTES];
    uint32_t poolUsed;
    Pair pairs[MAX_PAIRS];
    uint32_t pairCount;
    uint16_t slots[SLOT_COUNT];  // 0: empty, else a pair's index + 1
    bool overflowed;
};
