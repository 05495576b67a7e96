// Which names of a directory its dump holds records for, to find the entries that have none.
// A fixed table of 64-bit hashes of the names; a dump with more records than it holds makes
// the set incomplete, and nothing is then said to be missing from the dump. Where the
// directory compares names without case, the hashes are of the names compared so.
#pragma once

#include <stdint.h>

constexpr uint32_t RECORD_NAME_SLOTS = 16384;
// The table is never filled beyond three quarters, so that a lookup ends soon.
constexpr uint32_t MOST_RECORD_NAMES = RECORD_NAME_SLOTS / 4 * 3;

class RecordNames {
public:
    // Empties the set; names then compare byte for byte.
    void clear();
    // How the names added from now on, and those asked, compare.
    void compareWithoutCase(bool withoutCase) { withoutCase_ = withoutCase; }
    void add(const uint8_t* name, int32_t length);
    bool contains(const uint8_t* name, int32_t length) const;
    bool isComplete() const { return !overflowed_; }

private:
    uint64_t hashOf(const uint8_t* name, int32_t length) const;

    // 0: empty. Zeroed by the first clear(), so that a run that never verifies never touches
    // the table's memory.
    uint64_t slots_[RECORD_NAME_SLOTS];
    uint16_t filled_[MOST_RECORD_NAMES];  // the slots in use, so that clearing costs little
    uint32_t count_ = 0;
    bool overflowed_ = false;
    bool zeroed_ = false;
    bool withoutCase_ = false;
};
