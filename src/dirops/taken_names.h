// The names a restore has already written to, as 64-bit keys (a hash of the name compared
// without case, with the file's identity where it has one), to tell a later record or stream
// that would land on the same file or stream.
//
// The table grows with the keys, at most 32 bytes a key, up to MOST_TAKEN_NAMES keys (16 MiB);
// past that, keys are no longer kept and each further name counts as new, as every name did
// before there was this check. A dump holds one record per file of its directory, so the cap is
// reached only by directories of over a million files; the keys of a record's streams stay far
// below it. Two different names share a key with a chance of about n^2 / 2^65 for n names.
#pragma once

#include <stdint.h>

#include <vector>

constexpr uint32_t MOST_TAKEN_NAMES = 1u << 20;

class TakenNames {
public:
    // Forgets every key (the table's memory is kept for the next use).
    void clear();
    // Takes `key`: false when it was taken before.
    bool take(uint64_t key);

private:
    void grow();

    std::vector<uint64_t> slots_;  // 0: empty; never filled beyond half
    uint32_t count_ = 0;
};

// The key of a file's name with its identity (device and inode, or volume serial and file
// index): the same file under the same name compared without case gives the same key, and a
// hard link under another name another one.
uint64_t fileNameKey(uint64_t foldedNameHash, uint64_t device, uint64_t inode);
