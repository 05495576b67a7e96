// Where formatted bytes go: a file or console handle, or a ticket of the ordered console. One
// method, so that a sink needs to know nothing of what receives its text, and what receives it
// nothing of the sink.
#pragma once

#include <stdint.h>

class ByteTarget {
public:
    // Writes the `count` bytes as they are; false when they could not all be written.
    virtual bool write(const char* bytes, uint32_t count) = 0;

protected:
    ~ByteTarget() = default;
};
