// The check of one record of a dump: a CRC32C over what a restore takes from the record, which
// the writer puts in the record's check line and the reader recomputes before it writes
// anything. It covers the file name and, per block of hex lines, the block's bytes, its kind,
// its length and whether it holds the skip mark; not the text columns and not the line ends,
// so a dump whose line ends were changed (git's autocrlf, say) still checks.
#pragma once

#include <stdint.h>

#include "common/crc32c.h"

class RecordCheck {
public:
    // A record begins with the name its file line gives.
    void beginRecord(const uint8_t* name, uint32_t length) {
        crc_.reset();
        crc_.add(name, length);
        openKind_ = 0;
        blockLength_ = 0;
        skipped_ = false;
    }
    // More bytes of the name, for a writer that writes it in pieces.
    void addNameBytes(const uint8_t* bytes, uint32_t count) { crc_.add(bytes, count); }
    // Bytes of a block of lines that begin with `kind` ('@', '$' or '%'); another kind than the
    // open block's ends that block first.
    void addBlockBytes(char kind, const uint8_t* bytes, uint32_t count) {
        if (kind != openKind_) endBlock();
        openKind_ = kind;
        crc_.add(bytes, count);
        blockLength_ += count;
    }
    // The block holds "... dump skipped ...": its data is not in the dump.
    void markSkipped(char kind) {
        if (kind != openKind_) endBlock();
        openKind_ = kind;
        skipped_ = true;
    }
    // The open block is over (a comment or a file line follows). A block without bytes or
    // skip mark is no block: neither side counts it.
    void endBlock() {
        if (openKind_ != 0 && (blockLength_ != 0 || skipped_)) {
            uint8_t tail[10];
            tail[0] = static_cast<uint8_t>(openKind_);
            for (int i = 0; i < 8; ++i) tail[1 + i] = static_cast<uint8_t>(blockLength_ >> (8 * i));
            tail[9] = skipped_ ? 1 : 0;
            crc_.add(tail, sizeof tail);
        }
        openKind_ = 0;
        blockLength_ = 0;
        skipped_ = false;
    }
    // The check of everything so far, the open block included.
    uint32_t value() {
        endBlock();
        return crc_.value();
    }

private:
    Crc32c crc_;
    char openKind_ = 0;
    uint64_t blockLength_ = 0;
    bool skipped_ = false;
};
