#include "support/memory_entry_streams.h"

#include <algorithm>
#include <cstring>

namespace test {

namespace {

void putLittleEndian32(uint32_t value, std::string* out) {
    for (int shift = 0; shift < 32; shift += 8) *out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

void MemoryEntryStreams::add(uint32_t streamId, const char16_t* name, size_t units,
                             const std::string& data) {
    Laid laid;
    putLittleEndian32(streamId, &laid.head);
    putLittleEndian32(0, &laid.head);  // stream attributes
    uint64_t size = data.size();
    putLittleEndian32(static_cast<uint32_t>(size), &laid.head);
    putLittleEndian32(static_cast<uint32_t>(size >> 32), &laid.head);
    putLittleEndian32(static_cast<uint32_t>(units * 2), &laid.head);
    for (size_t i = 0; i < units; ++i) {
        laid.head += static_cast<char>(name[i] & 0xFF);
        laid.head += static_cast<char>(name[i] >> 8);
    }
    laid.data = data;
    streams_.push_back(std::move(laid));
}

platform::Status MemoryEntryStreams::facts(platform::EntryFacts* facts) {
    *facts = facts_;
    return platform::Status::success();
}

platform::Status MemoryEntryStreams::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    *got = 0;
    if (current_ < streams_.size() && offset_ == streams_[current_].size()) {
        ++current_;
        offset_ = 0;
    }
    if (current_ == streams_.size() || wanted == 0) return platform::Status::success();
    const Laid& laid = streams_[current_];
    size_t count = std::min<size_t>(wanted, laid.size() - offset_);
    if (largestPiece_ != 0) count = std::min<size_t>(count, largestPiece_);
    for (size_t i = 0; i < count; ++i, ++offset_) {
        buffer[i] = static_cast<uint8_t>(offset_ < laid.head.size()
                                             ? laid.head[offset_]
                                             : laid.data[offset_ - laid.head.size()]);
    }
    *got = static_cast<uint32_t>(count);
    return platform::Status::success();
}

// Only a stream whose delivery has begun is passed over: at a stream's end, or before the first
// read, the next header is still ahead and stays there.
void MemoryEntryStreams::skipData(uint64_t bytes) {
    if (current_ == streams_.size() || offset_ == 0) return;
    const Laid& laid = streams_[current_];
    if (offset_ == laid.size()) return;
    offset_ = std::max(offset_, laid.head.size());
    offset_ += static_cast<size_t>(std::min<uint64_t>(bytes, laid.size() - offset_));
}

}  // namespace test
