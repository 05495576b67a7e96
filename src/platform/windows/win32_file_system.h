// The seam's Windows backend: the wide Win32 calls the program makes, each on the absolute
// "\\?\" form of the core's UTF-8 path (SystemPath). It builds wherever platform/win32.h
// declares those calls.
#pragma once

#include <atomic>

#include "platform/file_system.h"
#include "platform/win32.h"
#include "platform/windows/system_path.h"

namespace platform {

// The system's last error as the seam's value.
Status lastErrorStatus();
Status statusOf(BOOL succeeded);

inline FileTime fileTimeOf(const FILETIME& time) {
    return static_cast<FileTime>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}
inline FILETIME fileTimeFrom(FileTime time) {
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(time);
    result.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return result;
}

// The restore and the verify open a dump's entries sharing everything (an indexer, a virus
// scanner or a sync client may hold them), and always the entry itself, never a link's target.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD OPEN_ENTRY_ITSELF = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// The system's form of `path` followed by the stream name `name` of `units` units.
bool joinStreamPath(const char* path, const char16_t* name, int32_t units, SystemPath* out);

// Marks the open entry to be removed when its last handle closes (DELETE access needed).
bool markForRemoval(HANDLE handle);

// Lets an interrupt's thread use handles that the writer's thread is about to close: the
// closer waits for a use under way, and no use begins once closing has begun. Each side says
// what it does before it looks at the other, so that one of them always sees the other.
class HandleUseGuard {
public:
    bool beginUse() {
        using_.store(true);
        if (!closing_.load()) return true;
        using_.store(false);
        return false;
    }
    void endUse() { using_.store(false); }
    void beginClosing() {
        closing_.store(true);
        waitForUseUnderWay();
    }
    // After the owner changed what a use would touch: a use that began before may still act on
    // what it saw, and this waits for it to end. One that begins later sees the change.
    void waitForUseUnderWay() {
        while (using_.load()) {
        }
    }

private:
    std::atomic<bool> using_{false};
    std::atomic<bool> closing_{false};
};

// A file open through a handle: what the dump, log and console targets write to.
class HandleFile final : public WritableFile {
public:
    explicit HandleFile(HANDLE handle, bool owned = true) : handle_(handle), owned_(owned) {}
    ~HandleFile() override;
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    Status close() override;
    // Through the handle itself, which must have been opened with DELETE access.
    bool removeWhileOpen() override;
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
    bool owned_;
    HandleUseGuard guard_;
};

class ReadHandleFile final : public ReadableFile {
public:
    explicit ReadHandleFile(HANDLE handle) : handle_(handle) {}
    ~ReadHandleFile() override { CloseHandle(handle_); }
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
    Status seekTo(uint64_t offset) override;
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

class Win32FileSystem final : public FileSystem {
public:
    Status search(const char* pattern, bool directoriesOnly,
                  std::unique_ptr<DirectoryListing>* out) override;
    Status attributesOf(const char* path, uint32_t* attributes) override;
    Status examine(const char* path, EntryFacts* facts) override;
    Status openEntryStreams(const char* path, const EntryFacts* listed,
                            std::unique_ptr<EntryStreams>* out) override;

    Status listStreams(const char* path, const EntryFacts* known, StreamNameSink take,
                       void* context) override;
    Status openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                std::unique_ptr<StreamReading>* out) override;
    Status openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                const EntryFacts& file, bool* created,
                                std::unique_ptr<StreamWriting>* out) override;
    Status removeStream(const char* path, const char16_t* name, int32_t units) override;
    VolumeStreams volumeStreams(const char* directory) override;
    NameCase nameCase(const char* directory) override;  // win32_name_case.cc

    Status setAttributes(const char* path, uint32_t attributes) override;
    Status putBackLastWriteTime(const char* path, const EntryFacts& saved) override;
    bool reparseTag(const char* path, uint32_t* tag) override;

    Status openDump(const char* path, std::unique_ptr<ReadableFile>* out) override;
    Status openNewDumpUnshared(const char* path, std::unique_ptr<ReadableFile>* out) override;
    Status createExclusively(const char* path, std::unique_ptr<WritableFile>* out) override;
    Status createLog(const char* path, std::unique_ptr<WritableFile>* out) override;
    Status replaceFile(const char* path, const char* newPath) override;
    Status removeFile(const char* path) override;
    bool pathFits(const char* path, uint32_t length) override;
    bool nameStandsForAnother(const char* name) override;  // win32_listing.cc
    void giveDumpItsAccess(WritableFile& dump, const char* path, const ReaderBound& bound) override;
    void giveCopyItsAccess(WritableFile& copy, ReadableFile& original,
                           const ReaderBound& bound) override;
    void narrowFileAccess(WritableFile& file, const ReaderBound& bound) override;

    Status makeScratchName(const char* directory, const char* prefix, std::string* out) override;
    Status copyFile(const char* from, const char* to) override;
    Status decrypt(const char* path) override;

    WritableFile* standardOutput() override;
    WritableFile* standardError() override;
    void setInterruptHandler(void (*handler)()) override;
    uint32_t messageCode(const Status& status) override { return status.systemError; }
    uint16_t systemLanguage() override;
    bool isNtFamily() override;
};

// Enables the backup and restore privileges that the process's token holds, so that the opens
// with FILE_FLAG_BACKUP_SEMANTICS pass what an ACL would deny; those it does not hold are left
// out without a word. Returns how many were enabled.
int enableBackupPrivileges();

}  // namespace platform
