// An entry's streams in the backup layout, taken whole when the entry is opened: for each stream
// its 20-byte little-endian header, its UTF-16LE name and its data. A read never runs from one
// stream into the next, so a caller meets every header at the start of a read, as the backends
// deliver them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace test {

constexpr uint32_t kDataStreamId = 1;
constexpr uint32_t kAlternateDataStreamId = 4;

class MemoryEntryStreams : public platform::EntryStreams {
public:
    // `facts` are what facts() gives; `largestPiece` bounds what one read delivers (0: as much
    // as asked).
    MemoryEntryStreams(const platform::EntryFacts& facts, uint32_t largestPiece)
        : facts_(facts), largestPiece_(largestPiece) {}

    // Appends a stream: its header, its name (`units` UTF-16 units) and `data`.
    void add(uint32_t streamId, const char16_t* name, size_t units, const std::string& data);

    platform::Status facts(platform::EntryFacts* facts) override;
    platform::Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
    void skipData(uint64_t bytes) override;

private:
    struct Laid {
        std::string head;  // the header and the name
        std::string data;
        size_t size() const { return head.size() + data.size(); }
    };

    platform::EntryFacts facts_;
    uint32_t largestPiece_;
    std::vector<Laid> streams_;
    size_t current_ = 0;  // the stream being delivered
    size_t offset_ = 0;   // in it, counting its head
};

}  // namespace test
