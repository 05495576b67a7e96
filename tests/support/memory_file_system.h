// A whole FileSystem in memory, for tests of the core that need no disk and run alike on both
// builds: a tree of directories and files, each with its facts, its named streams (in creation
// order) and its contents, read under Linux or Windows name rules.
//
// It keeps the rules the interface documents and the core relies on: a search of "dir/*" lists
// every entry, a search of any other path that entry alone; a missing entry is FileNotFound, a
// missing directory on the way PathNotFound; an open entry has the facts its backend gives
// (under Windows rules no reparse tag, under Linux rules the listing's); an entry's streams come
// in the backup layout, and a listing of them names the main data where Windows does; a
// stream's value is set whole at commit; a restore never creates a file; dumps are shared as the
// backends share them. Every object it hands out stays usable after the file system is gone.
// Safe to call from several threads at once.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/memory_name_rules.h"

namespace test {

struct MemoryFileSystemOptions {
    NameRules names = NameRules::Linux;
    // A listing of "dir/*" gives "." and ".." first (after an entry named "*"), as both systems
    // list a directory that is not a volume's root.
    bool listsDotEntries = true;
    // Every read of an entry's streams, a stream or a dump delivers at most this many bytes (0:
    // as many as asked), to show that a caller reads in pieces.
    uint32_t largestPiece = 0;
    // The largest stream value a write may reach; 0 is the rules' own: 64 KiB under Linux (what
    // the kernel takes), none under Windows.
    uint64_t streamValueLimit = 0;
    uint16_t systemLanguage = 0x0409;
    bool ntFamily = true;
    bool hasStandardOutput = true;
    bool hasStandardError = true;
};

// The options with their defaults but the name rules `rules`.
inline MemoryFileSystemOptions withRules(NameRules rules) {
    MemoryFileSystemOptions options;
    options.names = rules;
    return options;
}

class MemoryFileSystem : public platform::FileSystem {
public:
    explicit MemoryFileSystem(MemoryFileSystemOptions options = {});
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // Setting up. Each adds what is missing of the directories on the way; a file on the way,
    // or a path that is taken, throws std::invalid_argument: a test laid out wrong stops.
    // Facts not given are those the backend gives: the directory bit for a directory, the
    // archive bit for a file, and under Linux rules the hidden bit for a name that begins with
    // '.'.
    void addDirectory(const std::string& path);
    void addDirectory(const std::string& path, const platform::EntryFacts& facts);
    void addFile(const std::string& path, const std::string& contents = "");
    void addFile(const std::string& path, const std::string& contents,
                 const platform::EntryFacts& facts);
    // Adds the stream `name` (":NAME:$DATA", see streamName()) to an existing entry, or sets
    // its value when it has one.
    void addStream(const std::string& path, const std::u16string& name, const std::string& value);
    // Where the volume of the directories below `directory` keeps streams so (Kept elsewhere).
    void setVolumeStreams(const std::string& directory, platform::VolumeStreams kind);
    // The last-write time that files made by the run get.
    void setClock(platform::FileTime now);
    // The longest path, in bytes, that pathFits takes: by default one byte less than this
    // build's MAX_PATH, the limit the program's buffers had.
    void setPathLimit(uint32_t bytes) { pathLimit_ = bytes; }

    // Looking. Each gives nothing when the entry (or the stream) is not there.
    bool exists(const std::string& path) const;
    std::optional<platform::EntryFacts> factsOf(const std::string& path) const;
    std::optional<std::string> contentsOf(const std::string& path) const;
    std::optional<std::string> readStream(const std::string& path,
                                          const std::u16string& name) const;
    // The names of the streams of `path`, in the order they were made.
    std::vector<std::u16string> streamNamesOf(const std::string& path) const;
    // The names of the entries of a directory, in the order they were made.
    std::vector<std::string> entryNamesOf(const std::string& directory) const;
    // How often putBackLastWriteTime changed a time (a time put back unchanged is no change).
    int lastWriteTimeChanges() const;
    std::string standardOutputText() const;
    std::string standardErrorText() const;
    // Runs the interrupt handler the program set, as Ctrl+C would; false when none is set.
    bool interrupt();

    // platform::FileSystem.
    platform::Status search(const char* pattern, bool directoriesOnly,
                            std::unique_ptr<platform::DirectoryListing>* out) override;
    platform::Status attributesOf(const char* path, uint32_t* attributes) override;
    platform::Status examine(const char* path, platform::EntryFacts* facts) override;
    platform::Status openEntryStreams(const char* path, const platform::EntryFacts* listed,
                                      std::unique_ptr<platform::EntryStreams>* out) override;
    platform::Status listStreams(const char* path, const platform::EntryFacts* known,
                                 StreamNameSink take, void* context) override;
    platform::Status openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                          std::unique_ptr<platform::StreamReading>* out) override;
    platform::Status openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                          const platform::EntryFacts& file, bool* created,
                                          std::unique_ptr<platform::StreamWriting>* out) override;
    platform::Status removeStream(const char* path, const char16_t* name, int32_t units) override;
    platform::VolumeStreams volumeStreams(const char* directory) override;
    // Under Windows rules every name compares without case, under Linux rules none does.
    platform::NameCase nameCase(const char* directory) override;
    platform::Status setAttributes(const char* path, uint32_t attributes) override;
    platform::Status putBackLastWriteTime(const char* path,
                                          const platform::EntryFacts& saved) override;
    bool reparseTag(const char* path, uint32_t* tag) override;
    platform::Status openDump(const char* path,
                              std::unique_ptr<platform::ReadableFile>* out) override;
    platform::Status openNewDumpUnshared(const char* path,
                                         std::unique_ptr<platform::ReadableFile>* out) override;
    platform::Status createExclusively(const char* path,
                                       std::unique_ptr<platform::WritableFile>* out) override;
    platform::Status createLog(const char* path,
                               std::unique_ptr<platform::WritableFile>* out) override;
    platform::Status replaceFile(const char* path, const char* newPath) override;
    platform::Status removeFile(const char* path) override;
    bool pathFits(const char*, uint32_t length) override { return length <= pathLimit_; }
    void giveDumpItsAccess(platform::WritableFile& dump, const char* path,
                           const platform::ReaderBound& bound) override;
    void giveCopyItsAccess(platform::WritableFile& copy, platform::ReadableFile& original,
                           const platform::ReaderBound& bound) override;
    void narrowFileAccess(platform::WritableFile& file,
                          const platform::ReaderBound& bound) override;
    platform::Status makeScratchName(const char* directory, const char* prefix,
                                     std::string* out) override;
    platform::Status copyFile(const char* from, const char* to) override;
    platform::Status decrypt(const char* path) override;
    platform::WritableFile* standardOutput() override;
    platform::WritableFile* standardError() override;
    void setInterruptHandler(void (*handler)()) override;
    uint32_t messageCode(const platform::Status& status) override { return status.systemError; }
    uint16_t systemLanguage() override;
    bool isNtFamily() override;

    struct Node;
    struct State;

private:
    std::shared_ptr<State> state_;
    uint32_t pathLimit_;
};

}  // namespace test
