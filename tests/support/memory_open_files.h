// The objects MemoryFileSystem hands out: listings, streams being read or written, dumps being
// read, files being written and the console.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/memory_file_system_state.h"

namespace test {

using MemoryNode = MemoryFileSystem::Node;
using MemoryState = MemoryFileSystem::State;

// The entries a search found, taken when it was made.
class MemoryListing : public platform::DirectoryListing {
public:
    using Entry = std::pair<std::string, platform::EntryFacts>;
    explicit MemoryListing(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    platform::Status next(platform::ListedEntry* entry) override;

private:
    std::vector<Entry> entries_;
    size_t next_ = 0;
    // The name handed out last, overwritten by the next call: a caller that keeps the pointer
    // past it reads another entry's name, as it would from a backend's buffer.
    std::string current_;
};

// A stream's value as it was at the open.
class MemoryStreamReading : public platform::StreamReading {
public:
    MemoryStreamReading(std::string value, uint32_t largestPiece)
        : value_(std::move(value)), largestPiece_(largestPiece) {}
    platform::Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;

private:
    std::string value_;
    uint32_t largestPiece_;
    size_t offset_ = 0;
};

// A stream being written: the pieces are kept here and set whole at commit. Under Windows rules
// a stream the open made is there (empty) while it is written, and goes again when the writing
// is given up; under Linux rules, as with an extended attribute, it appears at commit.
class MemoryStreamWriting : public platform::StreamWriting {
public:
    MemoryStreamWriting(std::shared_ptr<MemoryState> state, std::shared_ptr<MemoryNode> node,
                        std::u16string name, bool madeByTheOpen);
    ~MemoryStreamWriting() override;
    platform::Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    platform::Status commit() override;

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<MemoryNode> node_;
    std::u16string name_;
    bool madeByTheOpen_;
    std::string pending_;
    platform::Status writeFailure_;  // a refused write: the commit sets nothing
    bool committed_ = false;
};

// How a read dump holds its file: shared with other readers, or with nobody but a remover.
enum class DumpSharing { WithReaders, Unshared };

// A dump as it was at the open; the file counts as open until the object goes.
class MemoryReadableFile : public platform::ReadableFile {
public:
    MemoryReadableFile(std::shared_ptr<MemoryState> state, std::shared_ptr<MemoryNode> node,
                       DumpSharing sharing);
    ~MemoryReadableFile() override;
    platform::Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
    platform::Status seekTo(uint64_t offset) override;

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<MemoryNode> node_;
    DumpSharing sharing_;
    std::string contents_;
    uint64_t offset_ = 0;
};

// A file being written, its bytes added to the entry as they come. One made exclusively holds
// the file shut to others until it is closed.
class MemoryWritableFile : public platform::WritableFile {
public:
    MemoryWritableFile(std::shared_ptr<MemoryState> state, std::shared_ptr<MemoryNode> node,
                       bool exclusive);
    ~MemoryWritableFile() override;
    platform::Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    platform::Status close() override;

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<MemoryNode> node_;
    bool exclusive_;
    bool closed_ = false;
};

// Standard output or standard error: the text is kept in the state.
class MemoryConsole : public platform::WritableFile {
public:
    MemoryConsole(MemoryState* state, std::string* text) : state_(state), text_(text) {}
    platform::Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    platform::Status close() override { return platform::Status::success(); }

private:
    MemoryState* state_;
    std::string* text_;
};

}  // namespace test
