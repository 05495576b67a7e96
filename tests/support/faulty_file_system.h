// A FileSystem that passes every call on to another one and fails those a test chooses: the
// failures a real file system cannot be made to give on demand (a listing that breaks off, a
// read error in the middle of a stream, a full disk at a dump's close). It counts the calls of
// each operation and keeps the paths they named, so that a test can also assert what was asked.
// The objects it hands out (listings, streams, dumps) are wrapped too, and remember the path
// they were opened with. Safe to call from several threads at once.
#pragma once

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace test {

enum class Operation {
    Search,
    ListingNext,
    AttributesOf,
    Examine,
    OpenEntryStreams,
    EntryStreamsFacts,
    EntryStreamsRead,
    EntryStreamsSkip,  // counted only: it cannot fail
    ListStreams,
    OpenStreamForReading,
    StreamRead,
    OpenStreamForWriting,
    StreamWrite,
    StreamCommit,
    RemoveStream,
    VolumeStreams,  // a failure gives VolumeStreams::None
    SetAttributes,
    PutBackLastWriteTime,
    ReparseTag,  // a failure gives false
    OpenDump,
    OpenNewDumpUnshared,
    DumpRead,  // reads and seeks of what openDump and openNewDumpUnshared opened
    DumpSeek,
    CreateExclusively,
    CreateLog,
    FileWrite,  // writes and closes of what createExclusively and createLog opened
    FileClose,
    ReplaceFile,
    RemoveFile,
    GiveDumpItsAccess,  // the three access calls are counted only
    GiveCopyItsAccess,
    NarrowFileAccess,
    MakeScratchName,
    CopyFile,
    Decrypt,
    ConsoleWrite,         // writes to standard output ("<stdout>") and standard error ("<stderr>")
    SetInterruptHandler,  // counted only, as is the system's language
    SystemLanguage,
    IsNtFamily,  // a failure gives false: the 95 family
    WidenPath,   // a failure gives 0 units: the text does not convert
    WidenDumpFileName,
};

// Which calls fail, and how: FaultRule(Operation::StreamRead).forPath("a.txt").onCall(2).
// A rule counts the calls it matches (its operation, and its path text when it has one) and
// fails every one of them, or only the `onCall`th, or that one and every later one. A rule on
// IsNtFamily makes the system answer that it is of the 95 family.
class FaultRule {
public:
    explicit FaultRule(Operation operation) : operation_(operation) {}
    FaultRule& onCall(uint32_t number) {
        onCall_ = number;
        return *this;
    }
    FaultRule& andLater() {
        andLater_ = true;
        return *this;
    }
    // The calls are counted on each object apart (each listing, entry's streams or file), so
    // that onCall(2).andLater() fails every listing after its first entry.
    FaultRule& countingEachObject() {
        countsEachObject_ = true;
        return *this;
    }
    // Only calls whose path (either path, for operations that take two) holds `text`.
    FaultRule& forPath(std::string text) {
        pathContains_ = std::move(text);
        return *this;
    }
    // Failure::Other with ERROR_ACCESS_DENIED's code when not given.
    FaultRule& giving(platform::Failure failure, uint32_t systemError) {
        failure_ = failure;
        systemError_ = systemError;
        return *this;
    }
    // Failure::Other with the system's code `systemError`.
    FaultRule& failingWith(uint32_t systemError) {
        return giving(platform::Failure::Other, systemError);
    }
    // For writes (FileWrite, StreamWrite, ConsoleWrite): the call passes on at most `bytes` of
    // what it was given, then gives the rule's failure; with giving(Failure::None, 0) it is a
    // short write that reports success.
    FaultRule& writingAtMost(uint32_t bytes) {
        writeLimit_ = bytes;
        limitsWrite_ = true;
        return *this;
    }

private:
    friend class FaultyFileSystem;

    Operation operation_;
    uint32_t onCall_ = 0;  // 0: every matching call
    bool andLater_ = false;
    bool countsEachObject_ = false;
    std::string pathContains_;
    platform::Failure failure_ = platform::Failure::Other;
    uint32_t systemError_ = 5;
    bool limitsWrite_ = false;
    uint32_t writeLimit_ = 0;
};

// What a rule decided for one call: whether one fired, its failure, and for a write how many
// of its bytes go on.
struct FaultVerdict {
    bool fired = false;
    platform::Status status;
    uint32_t bytesPassedOn = 0;
};

class FaultyFileSystem : public platform::FileSystem {
public:
    explicit FaultyFileSystem(platform::FileSystem& target) : target_(target) {}

    void addRule(const FaultRule& rule);
    void clearRules();
    // How often the operation was called (failed calls included), in all or for paths that
    // hold `pathText`.
    int calls(Operation operation) const;
    int calls(Operation operation, const std::string& pathText) const;
    // How many calls a rule made fail.
    int injected() const;
    // Adds `bits` to the attributes reported of every entry whose last name is `baseName`: in
    // listings, attributesOf, examine and an open entry's facts. The attributes a file system
    // here cannot give (encrypted, system, a reparse point).
    void addAttributes(const std::string& baseName, uint32_t bits);
    uint32_t addedAttributes(const char* path) const;

    // The test of one call: counts it and gives the failure a rule chooses (success when none
    // does). The wrapped objects ask it too, naming themselves by `object` (see newObject()).
    platform::Status check(Operation operation, const std::string& path,
                           const std::string& otherPath = "", uint64_t object = 0);
    // The same for a write of `count` bytes.
    FaultVerdict checkWrite(Operation operation, const std::string& path, uint32_t count,
                            uint64_t object);
    // A number that no other object handed out has.
    uint64_t newObject();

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
    platform::NameCase nameCase(const char* directory) override {
        return target_.nameCase(directory);
    }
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
    // Never fails: a limit is no fault.
    bool pathFits(const char* path, uint32_t length) override {
        return target_.pathFits(path, length);
    }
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
    uint32_t messageCode(const platform::Status& status) override {
        return target_.messageCode(status);
    }
    uint16_t systemLanguage() override;
    bool isNtFamily() override;
    int32_t widenPath(const char* text, int32_t length, char16_t* out, int32_t room) override;
    int32_t widenDumpFileName(const uint8_t* name, int32_t length, char16_t* out,
                              int32_t room) override;

private:
    struct Rule {
        FaultRule rule;
        uint32_t matched = 0;
        std::map<uint64_t, uint32_t> matchedOf;  // by object, for a rule that counts each apart
    };
    struct Call {
        Operation operation;
        std::string path;
        std::string otherPath;
    };

    FaultVerdict decide(Operation operation, const std::string& path, const std::string& otherPath,
                        uint32_t count, uint64_t object);
    platform::WritableFile* wrappedConsole(platform::WritableFile* inner, const char* label,
                                           std::unique_ptr<platform::WritableFile>* wrapper);

    platform::FileSystem& target_;
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<Call> calls_;
    std::vector<std::pair<std::string, uint32_t>> addedAttributes_;
    int injected_ = 0;
    std::atomic<uint64_t> objects_{0};
    std::unique_ptr<platform::WritableFile> standardOutput_;
    std::unique_ptr<platform::WritableFile> standardError_;
};

}  // namespace test
