// The program's own seam to the operating system: every file, stream, console and system
// question the core asks goes through `FileSystem`, and every failure comes back as a value.
//
// Paths are byte strings ending in NUL: on Linux the system's own bytes, on Windows the names
// in the program's code page (UTF-8 under its manifest). Stream names cross the seam as the
// dump's UTF-16 units, ":NAME:$DATA" whole, exactly as the backup interface reports them.
//
// Backends: platform/windows/ (Win32 calls), platform/linux/ (system calls); tests add an
// in-memory fake and a wrapper that injects faults.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/name_conversion.h"

namespace platform {

class ReaderBound;

// What a failed operation came to. Each distinction is one the core acts on.
enum class Failure : uint8_t {
    None,              // it worked
    FileNotFound,      // the entry named last is not there
    PathNotFound,      // a directory on the way is not there
    AlreadyExists,     // a create found the name taken
    EndOfListing,      // a listing has no further entry (no error)
    SharingViolation,  // another open holds the file shut (Windows)
    Other,             // anything else; `systemError` tells what
};

struct Status {
    Failure failure = Failure::None;
    uint32_t systemError = 0;  // the system's own code: GetLastError's, or errno (0: it worked)

    bool ok() const { return failure == Failure::None; }
    bool isMissing() const {
        return failure == Failure::FileNotFound || failure == Failure::PathNotFound;
    }
    static Status success() { return Status{}; }
};

// A 100 ns count since 1601, as the dump's "LastWriteTime" line writes it.
using FileTime = uint64_t;

// What the program knows of an entry: the attribute word of the dump's lines (FILE_ATTRIBUTE_*
// values), its last-write time and, for reparse points, the tag.
struct EntryFacts {
    uint32_t attributes = 0;
    FileTime lastWriteTime = 0;
    uint32_t reparseTag = 0;  // set only where a listing reports it
    // Linux: what the backend needs to go on from these facts without examining the entry
    // again (0 on Windows): the file's owner, group and mode, its main data's size.
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;
    uint64_t size = 0;
    // The file's identity, the same for each name of it: device and inode on Linux, the volume's
    // serial number and the file index on Windows (from an examine; 0 where a listing gave the
    // facts on Windows).
    uint64_t device = 0;
    uint64_t inode = 0;
};

// How names compare in a directory: its entries' names, and the names of its files' named
// streams. Without case, two names that differ only in case name the same entry (or stream).
struct NameCase {
    bool entriesWithoutCase = false;
    bool streamsWithoutCase = false;
};

// A reparse tag whose point stands for another name (a junction, a directory link, a mount
// point): bit 29 of the tag.
inline bool isNameSurrogateTag(uint32_t tag) { return (tag & 0x20000000u) != 0; }

// One entry of a listing (its name NUL-ended). The name stays valid until the next call on the
// listing.
struct ListedEntry {
    const char* name = nullptr;
    uint32_t nameLength = 0;
    EntryFacts facts;
};

// The entries of a directory, "." and ".." included where the system lists them, in the
// system's order (an entry named "*" comes first).
class DirectoryListing {
public:
    virtual ~DirectoryListing() = default;
    // The next entry; EndOfListing once every entry was given, another failure when the
    // listing broke off.
    virtual Status next(ListedEntry* entry) = 0;
};

// An open entry and its streams as the backup interface delivers them: for each stream its
// 20-byte header as read, its UTF-16LE name, then its data, read in pieces of any size.
class EntryStreams {
public:
    virtual ~EntryStreams() = default;
    // The entry's facts as the open entry has them (on Linux: as the listing gave them, when it
    // did).
    virtual Status facts(EntryFacts* facts) = 0;
    // Up to `wanted` bytes into `buffer`; `*got` 0 at the end of everything.
    virtual Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) = 0;
    // Passes over what is left of the current stream's data, at most `bytes`; never past the
    // next header.
    virtual void skipData(uint64_t bytes) = 0;
};

// One named stream opened for reading.
class StreamReading {
public:
    virtual ~StreamReading() = default;
    virtual Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) = 0;
};

// Something being written that an interrupt is to remove, as one of the run's pending files.
// Where the file is held unshared, its path cannot be removed while it is open: the interrupt
// then marks it through the writer's own open, from its own thread while the writer goes on,
// and the system removes it when that open closes (at the latest when the process ends).
class RemovableWhileOpen {
public:
    // True when the file is marked or its writer removes it itself; false where the system
    // offers no such way, and the interrupt removes the file by its path.
    virtual bool removeWhileOpen() { return false; }

protected:
    ~RemovableWhileOpen() = default;
};

// One named stream being written: pieces go in, and commit() sets the value whole; a stream
// whose writing is given up (destroyed without commit) goes again if the open created it.
class StreamWriting : public RemovableWhileOpen {
public:
    virtual ~StreamWriting() = default;
    // `*written` may be short of `count`: the caller reports it.
    virtual Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) = 0;
    virtual Status commit() = 0;
};

// A file read from the start, or from a position: a dump.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    virtual Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) = 0;
    virtual Status seekTo(uint64_t offset) = 0;
};

// Where bytes go: a dump being written, the log, standard output or standard error.
class WritableFile : public RemovableWhileOpen {
public:
    virtual ~WritableFile() = default;
    virtual Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) = 0;
    // Closes the file, reporting whether what was written reached it. The destructor closes
    // a file not closed before, without a word.
    virtual Status close() = 0;
};

// Whether the volume of a directory keeps named streams.
enum class VolumeStreams { Kept, Doubtful, None };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Listing and examining. A search takes a directory path followed by the separator and "*"
    // for every entry of it, or any path for that entry alone (its own name); with
    // `directoriesOnly` a backend may leave out entries that are no directories (the caller
    // checks all the same). The listing's first entry is already known when the search works.
    virtual Status search(const char* pattern, bool directoriesOnly,
                          std::unique_ptr<DirectoryListing>* out) = 0;
    // The attribute word alone, of the entry itself.
    virtual Status attributesOf(const char* path, uint32_t* attributes) = 0;
    // Opens the entry itself (never a link's target) and gives its attributes and last-write
    // time.
    virtual Status examine(const char* path, EntryFacts* facts) = 0;

    // Backup: opens `path` itself for reading its streams; `listed`, when not null, are the
    // facts a listing gave just before.
    virtual Status openEntryStreams(const char* path, const EntryFacts* listed,
                                    std::unique_ptr<EntryStreams>* out) = 0;

    // Named streams.
    // Calls `take(context, name, units)` for each stream of `path` as the system lists them
    // (":NAME:$DATA"; the main data "::$DATA" too where it is listed). A failure before the
    // first stream is the listing's; one later ends it without a word. `known`, when not null,
    // are facts of the entry that the caller has just been given (by a listing).
    using StreamNameSink = void (*)(void* context, const char16_t* name, int32_t units);
    virtual Status listStreams(const char* path, const EntryFacts* known, StreamNameSink take,
                               void* context) = 0;
    virtual Status openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                        std::unique_ptr<StreamReading>* out) = 0;
    // `file` are the file's facts, as examined just before (Windows needs its hidden and system
    // bits at the open); `*created` says whether the open itself created the stream, which a
    // writing given up then removes.
    virtual Status openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                        const EntryFacts& file, bool* created,
                                        std::unique_ptr<StreamWriting>* out) = 0;
    virtual Status removeStream(const char* path, const char16_t* name, int32_t units) = 0;
    virtual VolumeStreams volumeStreams(const char* directory) = 0;
    // How names compare in `directory` (a case-sensitive answer when it cannot be told).
    virtual NameCase nameCase(const char* directory) = 0;

    // Whether a path of `length` bytes (`path`, which need not end there) is within what the
    // system opens: the core asks this in place of a fixed buffer size. Linux counts bytes
    // (PATH_MAX with its NUL); Windows counts the UTF-16 units of the path as it is opened,
    // with the room its long-path prefix takes.
    virtual bool pathFits(const char* path, uint32_t length) = 0;
    // Whether a listed name may stand for another entry: on Windows the listing puts '?' where
    // a unit of the real name was no character (a lone surrogate), which UTF-8 cannot carry,
    // and no Windows name holds '?'. Such a name is never opened. Elsewhere every name is
    // carried as it is.
    virtual bool nameStandsForAnother(const char* name) {
        (void)name;
        return false;
    }

    // Attributes and times.
    virtual Status setAttributes(const char* path, uint32_t attributes) = 0;
    // Puts the last-write time of `saved` (the file's facts before its streams were written)
    // back, unless it still is that time: setting it again would cut what the file system keeps
    // below 100 ns.
    virtual Status putBackLastWriteTime(const char* path, const EntryFacts& saved) = 0;

    // Reparse points: the tag a search of `path` reports; false when none does.
    virtual bool reparseTag(const char* path, uint32_t* tag) = 0;

    // Dumps and the log.
    // For reading, shared with readers only (a dump being replaced is not read).
    virtual Status openDump(const char* path, std::unique_ptr<ReadableFile>* out) = 0;
    // A new dump that may be a leftover: shared with nobody but a remover, so that a backup
    // writing it is told by SharingViolation.
    virtual Status openNewDumpUnshared(const char* path, std::unique_ptr<ReadableFile>* out) = 0;
    // Creates `path`, which must not exist, shared with nobody while it is written.
    virtual Status createExclusively(const char* path, std::unique_ptr<WritableFile>* out) = 0;
    // Creates or empties the log, which others may read while the run writes it.
    virtual Status createLog(const char* path, std::unique_ptr<WritableFile>* out) = 0;
    // Puts `newPath` in place of `path`, keeping the old file's permissions where it can.
    virtual Status replaceFile(const char* path, const char* newPath) = 0;
    virtual Status removeFile(const char* path) = 0;
    // Who may read a dump, its previous copy and the log: on Linux no more than may read the
    // files whose streams it holds (`bound`); Windows leaves the directory's rules alone.
    virtual void giveDumpItsAccess(WritableFile& dump, const char* path,
                                   const ReaderBound& bound) = 0;
    virtual void giveCopyItsAccess(WritableFile& copy, ReadableFile& original,
                                   const ReaderBound& bound) = 0;
    virtual void narrowFileAccess(WritableFile& file, const ReaderBound& bound) = 0;

    // The encrypted file's decrypted scratch copy: a fresh name in `directory`, its path into
    // `out`, the copy, the decryption. The caller lifts the read-only state between them.
    virtual Status makeScratchName(const char* directory, const char* prefix, std::string* out) = 0;
    virtual Status copyFile(const char* from, const char* to) = 0;
    virtual Status decrypt(const char* path) = 0;

    // The process's standard output and standard error; null when it has none.
    virtual WritableFile* standardOutput() = 0;
    virtual WritableFile* standardError() = 0;
    // The interrupt hook: `handler` runs on Ctrl+C (or SIGINT, SIGTERM, SIGHUP); null removes it.
    virtual void setInterruptHandler(void (*handler)()) = 0;
    // The UTF-16 forms of a path's bytes and of a dump's file name, as platform/name_conversion.h
    // makes them (0 when they do not convert). Part of the seam so that a test can make them
    // fail.
    virtual int32_t widenPath(const char* text, int32_t length, char16_t* out, int32_t room) {
        return widenPathText(text, length, out, room);
    }
    virtual int32_t widenDumpFileName(const uint8_t* name, int32_t length, char16_t* out,
                                      int32_t room) {
        return widenDumpName(name, length, out, room);
    }

    // The number a message shows for a failure: the Windows error code, which on Linux is the
    // code of the same meaning (the one this program's messages have always shown).
    virtual uint32_t messageCode(const Status& status) = 0;
    // The system's language (a Windows LANGID) and whether it is NT-based.
    virtual uint16_t systemLanguage() = 0;
    virtual bool isNtFamily() = 0;
};

// The backend of the system this build runs on.
FileSystem& systemFileSystem();

}  // namespace platform
