// Each operation hands on to the file of its concern; this class only ties them together.
#include "platform/linux/linux_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include "platform/linux/access_check.h"
#include "platform/linux/descriptor_files.h"
#include "platform/linux/dump_access.h"
#include "platform/linux/dump_files.h"
#include "platform/linux/entry_facts.h"
#include "platform/linux/entry_streams.h"
#include "platform/linux/listing.h"
#include "platform/linux/name_case.h"
#include "platform/linux/named_streams.h"
#include "platform/linux/process.h"
#include "platform/linux/scratch_copy.h"
#include "platform/linux/status.h"

namespace platform {
namespace linuxfs {
namespace {

class LinuxFileSystem final : public FileSystem {
public:
    Status search(const char* pattern, bool directoriesOnly,
                  std::unique_ptr<DirectoryListing>* out) override {
        return searchEntries(pattern, directoriesOnly, out);
    }

    Status attributesOf(const char* path, uint32_t* attributes) override {
        EntryFacts facts;
        Status status = examineAsListed(path, &facts);
        if (status.ok()) *attributes = facts.attributes;
        return status;
    }

    Status examine(const char* path, EntryFacts* facts) override {
        if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
        Examined examined;
        int error = 0;
        if (!examinePath(path, &examined, &error)) return statusForPath(error, path);
        // The entry is opened for reading, as on Windows: one the process may not read is refused.
        bool readable = examined.isRegular() || examined.isDirectory();
        if (readable && !mayAccess(path, examined, R_OK)) return failure(Failure::Other, EACCES);
        *facts = entryFactsOf(examined);
        return Status::success();
    }

    // The facts are those of the entry as it is opened, so a listing's are not taken over.
    Status openEntryStreams(const char* path, const EntryFacts* listed,
                            std::unique_ptr<EntryStreams>* out) override {
        return openEntryStreamsOf(path, listed, out);
    }

    Status listStreams(const char* path, const EntryFacts* known, StreamNameSink take,
                       void* context) override {
        return listStreamsOf(path, known, take, context);
    }
    Status openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                std::unique_ptr<StreamReading>* out) override {
        return openStreamReading(path, name, units, out);
    }
    Status openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                const EntryFacts& file, bool* created,
                                std::unique_ptr<StreamWriting>* out) override {
        return openStreamWriting(path, name, units, file, created, out);
    }
    Status removeStream(const char* path, const char16_t* name, int32_t units) override {
        return removeStreamOf(path, name, units);
    }
    VolumeStreams volumeStreams(const char* directory) override {
        return volumeStreamsOf(directory);
    }
    NameCase nameCase(const char* directory) override { return nameCaseOf(directory); }

    Status setAttributes(const char* path, uint32_t attributes) override;
    Status putBackLastWriteTime(const char* path, const EntryFacts& saved) override;

    bool reparseTag(const char* path, uint32_t* tag) override {
        EntryFacts facts;
        if (!examineAsListed(path, &facts).ok()) return false;
        if ((facts.attributes & ATTRIBUTE_REPARSE_POINT) == 0) return false;
        *tag = facts.reparseTag;
        return true;
    }

    Status openDump(const char* path, std::unique_ptr<ReadableFile>* out) override {
        return openDumpFile(path, out);
    }
    Status openNewDumpUnshared(const char* path, std::unique_ptr<ReadableFile>* out) override {
        return openNewDumpFileUnshared(path, out);
    }
    Status createExclusively(const char* path, std::unique_ptr<WritableFile>* out) override {
        return createFileExclusively(path, out);
    }
    Status createLog(const char* path, std::unique_ptr<WritableFile>* out) override {
        return createLogFile(path, out);
    }
    Status replaceFile(const char* path, const char* newPath) override {
        return replaceWith(path, newPath);
    }
    Status removeFile(const char* path) override { return removeFileAt(path); }
    // PATH_MAX counts the NUL: the longest path the system takes has one byte less.
    bool pathFits(const char*, uint32_t length) override { return length < PATH_MAX; }

    void giveDumpItsAccess(WritableFile& dump, const char* path,
                           const ReaderBound& bound) override {
        giveNewDumpItsAccess(descriptorOf(dump), path, bound);
    }
    void giveCopyItsAccess(WritableFile& copy, ReadableFile& original,
                           const ReaderBound& bound) override {
        giveCopyAccessOf(descriptorOf(copy), descriptorOf(original), bound);
    }
    void narrowFileAccess(WritableFile& file, const ReaderBound& bound) override {
        narrowAccessOf(descriptorOf(file), bound);
    }

    Status makeScratchName(const char* directory, const char* prefix, std::string* out) override {
        return makeScratchFile(directory, prefix, out);
    }
    Status copyFile(const char* from, const char* to) override { return copyWithStreams(from, to); }
    Status decrypt(const char* path) override { return checkDecrypted(path); }

    WritableFile* standardOutput() override { return output_.refresh() ? &output_ : nullptr; }
    WritableFile* standardError() override { return error_.refresh() ? &error_ : nullptr; }
    void setInterruptHandler(void (*handler)()) override { setInterruptHook(handler); }
    uint32_t messageCode(const Status& status) override { return messageCodeOf(status); }
    uint16_t systemLanguage() override { return languageOfEnvironment(); }
    bool isNtFamily() override { return true; }

private:
    ConsoleFile output_{1};
    ConsoleFile error_{2};
};

// The read-only state is the owner's write permission; a link has no permissions of its own.
Status LinuxFileSystem::setAttributes(const char* path, uint32_t attributes) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    struct stat st;
    if (lstat(path, &st) != 0) return statusForPath(errno, path);
    if (S_ISLNK(st.st_mode)) return Status::success();
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & ATTRIBUTE_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (wanted == mode) return Status::success();
    // The kernel allows the change to the owner and to root alone (EPERM).
    if (fchmodat(AT_FDCWD, path, wanted, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EOPNOTSUPP) return Status::success();  // it became a link since the lstat
        return statusForPath(errno, path);
    }
    return Status::success();
}

// The access time is left as it is (UTIME_OMIT), and a final link is never followed. On the
// kernel's own file systems an attribute's set changes the change time alone: the last-write
// time is still the saved one, and nothing is asked or set.
Status LinuxFileSystem::putBackLastWriteTime(const char* path, const EntryFacts& saved) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    FileTime time = saved.lastWriteTime;
    Examined known;
    if (examinedOf(saved, &known) && kindOfDevice(known.device, path).streamSetsKeepFacts) {
        return Status::success();
    }
    Examined examined;
    int error = 0;
    if (!examinePath(path, &examined, &error)) return statusForPath(error, path);
    if (fileTimeOf(examined.modified) == time) return Status::success();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespecOf(time);
    if (utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0) return statusOfErrno(errno);
    return Status::success();
}

}  // namespace
}  // namespace linuxfs

FileSystem& linuxFileSystem() {
    static linuxfs::LinuxFileSystem backend;
    return backend;
}

}  // namespace platform
