// A buffer of text units that grows to the room it is asked for and keeps that room: the paths
// whose length the system limits, not the program, are held in one of these in place of an
// array sized for the longest path.
#pragma once

#include <stddef.h>

#include <string>

template <typename Unit>
class GrowingUnits {
public:
    // At least `units` units from the start; the ones already there keep their values.
    void makeRoom(size_t units) {
        if (units_.size() < units) units_.resize(units);
    }
    size_t room() const { return units_.size(); }

    // The units, read and written as the array this buffer stands in for. The pointer stays
    // valid until the next makeRoom.
    operator Unit*() { return units_.data(); }
    operator const Unit*() const { return units_.data(); }

private:
    std::basic_string<Unit> units_;
};
