#include "support/memory_open_files.h"

#include <algorithm>
#include <cstring>

namespace test {

namespace {

using platform::Failure;
using platform::Status;

size_t pieceSize(uint64_t left, uint32_t wanted, uint32_t largestPiece) {
    uint64_t count = std::min<uint64_t>(left, wanted);
    if (largestPiece != 0) count = std::min<uint64_t>(count, largestPiece);
    return static_cast<size_t>(count);
}

}  // namespace

Status MemoryListing::next(platform::ListedEntry* entry) {
    if (next_ == entries_.size()) return Status{Failure::EndOfListing, 0};
    const Entry& listed = entries_[next_++];
    current_.assign(listed.first);
    entry->name = current_.c_str();
    entry->nameLength = static_cast<uint32_t>(current_.size());
    entry->facts = listed.second;
    return Status::success();
}

Status MemoryStreamReading::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    size_t count = pieceSize(value_.size() - offset_, wanted, largestPiece_);
    std::memcpy(buffer, value_.data() + offset_, count);
    offset_ += count;
    *got = static_cast<uint32_t>(count);
    return Status::success();
}

MemoryStreamWriting::MemoryStreamWriting(std::shared_ptr<MemoryState> state,
                                         std::shared_ptr<MemoryNode> node, std::u16string name,
                                         bool madeByTheOpen)
    : state_(std::move(state)),
      node_(std::move(node)),
      name_(std::move(name)),
      madeByTheOpen_(madeByTheOpen) {}

MemoryStreamWriting::~MemoryStreamWriting() {
    if (committed_ || !madeByTheOpen_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    node_->removeStream(state_->rules(), name_.data(), static_cast<int32_t>(name_.size()));
}

// A write that would take the value past what the system holds is refused whole, and the
// writing can no longer be committed: nothing is silently cut short.
Status MemoryStreamWriting::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    *written = 0;
    if (!writeFailure_.ok()) return writeFailure_;
    if (pending_.size() + count > state_->streamValueLimit()) {
        writeFailure_ = state_->failure(Failure::Other, SystemCode::TooLarge);
        return writeFailure_;
    }
    pending_.append(reinterpret_cast<const char*>(bytes), count);
    *written = count;
    return Status::success();
}

Status MemoryStreamWriting::commit() {
    if (!writeFailure_.ok()) return writeFailure_;
    if (committed_) return state_->failure(Failure::Other, SystemCode::BadHandle);
    std::lock_guard<std::mutex> lock(state_->mutex);
    NamedStream* stream =
        node_->stream(state_->rules(), name_.data(), static_cast<int32_t>(name_.size()));
    if (stream == nullptr) {
        node_->streams.push_back(NamedStream{name_, {}});
        stream = &node_->streams.back();
    }
    stream->value = pending_;
    committed_ = true;
    return Status::success();
}

MemoryReadableFile::MemoryReadableFile(std::shared_ptr<MemoryState> state,
                                       std::shared_ptr<MemoryNode> node, DumpSharing sharing)
    : state_(std::move(state)), node_(std::move(node)), sharing_(sharing) {
    // Made under the state's lock by the file system.
    contents_ = node_->contents;
    ++(sharing_ == DumpSharing::WithReaders ? node_->sharedReaders : node_->unsharedReaders);
}

MemoryReadableFile::~MemoryReadableFile() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    --(sharing_ == DumpSharing::WithReaders ? node_->sharedReaders : node_->unsharedReaders);
}

Status MemoryReadableFile::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    uint64_t left = offset_ < contents_.size() ? contents_.size() - offset_ : 0;
    size_t count = pieceSize(left, wanted, state_->options.largestPiece);
    if (count != 0) std::memcpy(buffer, contents_.data() + offset_, count);
    offset_ += count;
    *got = static_cast<uint32_t>(count);
    return Status::success();
}

Status MemoryReadableFile::seekTo(uint64_t offset) {
    offset_ = offset;
    return Status::success();
}

MemoryWritableFile::MemoryWritableFile(std::shared_ptr<MemoryState> state,
                                       std::shared_ptr<MemoryNode> node, bool exclusive)
    : state_(std::move(state)), node_(std::move(node)), exclusive_(exclusive) {
    // Made under the state's lock by the file system.
    if (exclusive_) ++node_->exclusiveWriters;
}

MemoryWritableFile::~MemoryWritableFile() { close(); }

Status MemoryWritableFile::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    *written = 0;
    if (closed_) return state_->failure(Failure::Other, SystemCode::BadHandle);
    std::lock_guard<std::mutex> lock(state_->mutex);
    node_->contents.append(reinterpret_cast<const char*>(bytes), count);
    *written = count;
    return Status::success();
}

Status MemoryWritableFile::close() {
    if (closed_) return Status::success();
    closed_ = true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (exclusive_) --node_->exclusiveWriters;
    return Status::success();
}

Status MemoryConsole::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    text_->append(reinterpret_cast<const char*>(bytes), count);
    *written = count;
    return Status::success();
}

}  // namespace test
