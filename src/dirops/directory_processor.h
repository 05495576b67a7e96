// Backup, restore and clean of one directory through its dump file. One processor holds all the
// state that one directory's work needs: the entry path, the dump's sink, the file stream dumper
// and the stream restorer.
#pragma once

#include <stdint.h>

#include <string>

#include "common/mode_flags.h"
#include "common/pending_files.h"
#include "common/run_counters.h"
#include "common/run_filters.h"
#include "dirops/kept_listing.h"
#include "dirops/listed_directory.h"
#include "dirops/replaced_dump.h"
#include "dirops/stream_restorer.h"
#include "dirops/stream_verifier.h"
#include "dump/file_stream_dumper.h"
#include "output/output_sink.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/reader_bound.h"
#include "platform/system_names.h"

class DirectoryProcessor {
public:
    // `console` receives the directory's lines, `counters` the run's totals; `filters` choose
    // the streams and the subdirectories the work takes.
    DirectoryProcessor(OutputSink& console, RunCounters& counters,
                       const RunFilters& filters = RunFilters::none(),
                       platform::FileSystem& files = platform::systemFileSystem());
    DirectoryProcessor(const DirectoryProcessor&) = delete;
    DirectoryProcessor& operator=(const DirectoryProcessor&) = delete;

    // Backs up, restores or cleans the directory `path`, as `modeFlags` say; 0 or an error code.
    int32_t processDirectory(const char* path, ModeFlags modeFlags);

    // From now on the subdirectories that a directory's listing finds are kept in `kept` for
    // the walk (null: nowhere).
    void keepSubdirectoriesIn(KeptListing* kept) { kept_ = kept; }

    // The dumper that writes each entry's record; /U uses it on its own.
    FileStreamDumper& dumper() { return fileDumper_; }

private:
    struct ListingOutcome {
        uint32_t failedEntries = 0;
        uint32_t records = 0;  // written into the dump
        bool entryPathTooLong = false;
        bool listingBroke = false;  // the listing stopped with an error, not at the end
    };

    int32_t buildDirectoryPart(const char* path);
    bool appendName(const char* name);
    bool fits(const std::string& path);
    bool buildPathIn(const char* name, std::string* out);
    void printEcho(const char* path);
    void beginKeeping();
    int32_t errorExit(ModeFlags modeFlags, int32_t result, uint32_t failedEntries);
    int32_t openFailure(ModeFlags modeFlags);
    int32_t dumpOpenFailure(ModeFlags modeFlags, const platform::Status& failure);
    int32_t removeLeftoverOfBackup();
    void removeLeftoverScratchStreams();
    int32_t restoreOrClean(ModeFlags modeFlags);
    void printEntryLine(const char* name, bool hasNamedAlternateData);
    void printEntryError(int32_t code, const char* name, uint32_t& failedEntries);
    void countWithNamedStreams(const char* name, const platform::EntryFacts& listed,
                               uint32_t& count);
    ListingOutcome dumpEntries(platform::DirectoryListing& listing, ModeFlags modeFlags,
                               platform::ReaderBound& readers);
    void dumpEntry(const platform::ListedEntry& entry, ModeFlags modeFlags,
                   platform::ReaderBound& readers, ListingOutcome& outcome);
    int32_t putNewDumpInPlace(const char* newDumpPath, const ListingOutcome& outcome,
                              bool written, ModeFlags modeFlags,
                              const platform::ReaderBound& readers);
    struct LostFileQuestion {
        DirectoryProcessor* processor;
        ModeFlags modeFlags;
    };
    static bool fileIsLost(void* context, const uint8_t* file, uint32_t length);
    bool replacedDumpHoldsMore(ModeFlags modeFlags);
    int32_t keepReplacedDump(const platform::ReaderBound& readers);
    void deletePreviousDump();
    int32_t backUpDirectory(ModeFlags modeFlags);
    int32_t verifyDirectory(ModeFlags modeFlags);
    void readListingOfDirectory();
    int32_t reportEntriesNotInDump(ModeFlags modeFlags, const ListedDirectory* listed,
                                   uint32_t failedFiles = 0);
    void reportIfNotInDump(const platform::ListedEntry& entry, ModeFlags modeFlags);

    bool isSelected(const char* name, uint32_t attributes, ModeFlags modeFlags) const;
    bool isLeftOutByPattern(const char* name, uint32_t attributes) const;
    int32_t keepDumpOrDelete(const RestoreResult& restored, ModeFlags modeFlags);

    OutputSink& console_;
    RunCounters& counters_;
    const RunFilters& filters_;
    platform::FileSystem& files_;
    OutputSink dumpSink_;
    FileStreamDumper fileDumper_;
    StreamRestorer restorer_;
    StreamVerifier verifier_;

    // The directory part with its separator, and after it the name being worked on; the next
    // path is built in candidatePath_ until it is known to fit. Both keep their room.
    std::string entryPath_;
    std::string candidatePath_;
    int32_t dirPartLength_;
    // The new dump's path while a backup writes it, and another file's of the directory (the
    // previous dump, a listing's pattern) while one step works on it.
    std::string newDumpPath_;
    std::string sidePath_;
    std::string lostName_;  // a name the replaced dump records, while it is looked for
    PendingFile newDump_;
    PendingFile previousCopy_;  // the copy of the replaced dump while it is written
    KeptListing* kept_ = nullptr;
    ListedDirectory listed_;  // the directory's listing while a verify reads its dump
    // The named streams that the new dump records, to be looked for by those of the dump it
    // replaces.
    ReplacedDump replacedDump_;
};
