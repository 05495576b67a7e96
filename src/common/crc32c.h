// CRC32C (the Castagnoli polynomial, as iSCSI and ext4 use it), which a dump's check lines
// carry: computed in steps, over bytes given in any pieces.
#pragma once

#include <stdint.h>

class Crc32c {
public:
    void add(const uint8_t* bytes, uint32_t count);
    void addByte(uint8_t byte) { add(&byte, 1); }
    // The CRC of every byte added so far.
    uint32_t value() const { return ~state_; }
    void reset() { state_ = 0xFFFFFFFFu; }

private:
    uint32_t state_ = 0xFFFFFFFFu;
};
