// Facts that carry one thing alone, for the seam's calls that take an entry's facts: the
// attribute word a stream's open is given, or the time a restore puts back.
#pragma once

#include <stdint.h>

#include "platform/file_system.h"

namespace test {

inline platform::EntryFacts factsWithAttributes(uint32_t attributes) {
    platform::EntryFacts facts;
    facts.attributes = attributes;
    return facts;
}

inline platform::EntryFacts factsWithTime(platform::FileTime time) {
    platform::EntryFacts facts;
    facts.lastWriteTime = time;
    return facts;
}

}  // namespace test
