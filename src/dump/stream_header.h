// The 20-byte fixed part of a WIN32_STREAM_ID, as BackupRead delivers it and a dump records it.
#pragma once

#include <stdint.h>

struct StreamHeader {
    uint32_t dwStreamId;
    uint32_t dwStreamAttributes;
    uint32_t sizeLow;   // Size, low half first
    uint32_t sizeHigh;
    uint32_t dwStreamNameSize;

    uint64_t size() const { return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow; }
};

constexpr uint32_t STREAM_HEADER_SIZE = 20;
static_assert(sizeof(StreamHeader) == STREAM_HEADER_SIZE, "a stream header is 20 bytes");
