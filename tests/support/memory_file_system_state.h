// The inside of MemoryFileSystem, shared by the file system and the objects it hands out: the
// tree of entries and what is open of them, under one lock. Objects hold the state and their
// entry by shared pointer, so that they outlive the file system and an entry removed while open.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/memory_file_system.h"
#include "support/memory_name_rules.h"

namespace test {

struct NamedStream {
    std::u16string name;  // ":NAME:$DATA"
    std::string value;
};

struct MemoryFileSystem::Node {
    std::string name;
    platform::EntryFacts facts;
    std::string contents;
    std::vector<NamedStream> streams;             // in creation order
    std::vector<std::shared_ptr<Node>> children;  // in creation order
    // What holds the file open: dumps read shared, a new dump read unshared, files being
    // written by createExclusively.
    int sharedReaders = 0;
    int unsharedReaders = 0;
    int exclusiveWriters = 0;

    bool isDirectory() const { return (facts.attributes & kDirectoryAttribute) != 0; }
    bool isOpen() const { return sharedReaders + unsharedReaders + exclusiveWriters > 0; }
    std::shared_ptr<Node> child(NameRules rules, const std::string& childName) const;
    NamedStream* stream(NameRules rules, const char16_t* streamName, int32_t units);
    void removeChild(const Node* node);
    bool removeStream(NameRules rules, const char16_t* streamName, int32_t units);
};

// Where a path leads: the entry when it is there, and the directory it is (or would be) in.
struct FoundEntry {
    platform::Status status;
    std::shared_ptr<MemoryFileSystem::Node> directory;  // null when a directory on the way is not
    std::shared_ptr<MemoryFileSystem::Node> node;       // null when the entry is not there
    std::string name;                                   // the path's last name
};

struct MemoryFileSystem::State {
    explicit State(const MemoryFileSystemOptions& chosen);

    NameRules rules() const { return options.names; }
    platform::Status failure(platform::Failure failure, SystemCode code) const {
        return platform::Status{failure, systemCodeOf(options.names, code)};
    }
    FoundEntry find(const char* path) const;
    // The entry at `path` when it is a file (not a directory); a failure otherwise.
    FoundEntry findFile(const char* path) const;
    uint64_t streamValueLimit() const;

    mutable std::mutex mutex;
    MemoryFileSystemOptions options;
    std::shared_ptr<Node> root;
    std::vector<std::pair<std::vector<std::string>, platform::VolumeStreams>> volumes;
    platform::FileTime clock = 0;
    int lastWriteTimeChanges = 0;
    std::string standardOutputText;
    std::string standardErrorText;
    std::unique_ptr<platform::WritableFile> standardOutput;  // null when the process has none
    std::unique_ptr<platform::WritableFile> standardError;
    void (*interruptHandler)() = nullptr;
};

}  // namespace test
