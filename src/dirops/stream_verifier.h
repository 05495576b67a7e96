// Compares the files of a directory with the named data streams their dump records, changing
// nothing.
#pragma once

#include <stdint.h>

#include "common/run_counters.h"
#include "dirops/listed_directory.h"
#include "dirops/record_names.h"
#include "dirops/recorded_stream_reader.h"
#include "dirops/stream_names.h"
#include "output/output_sink.h"
#include "platform/file_system.h"

class StreamVerifier final : public RecordedStreamReader<StreamVerifier> {
public:
    // `console` receives the differences, `counters` the run's totals; `filter` chooses the
    // streams compared (without patterns of the run's own, those the dump records do).
    StreamVerifier(OutputSink& console, RunCounters& counters, const StreamFilter& filter,
                   platform::FileSystem& files = platform::systemFileSystem());

    // Reads `dumpFile` as a restore does and compares each record with its file instead: a line
    // "  ! <name>: <what>" for each difference, counted in the run's totals; damaged parts of
    // the dump get the restore's error lines. The names the dump holds records for are kept.
    RestoreResult verifyStreams(platform::ReadableFile& dumpFile, const char* directoryPart,
                                int32_t dirPartLength);
    // The names the last dump compared holds records for.
    const RecordNames& records() const { return recordNames_; }
    // Forgets them and the dump's patterns, for a directory without a dump.
    void forgetRecords() {
        recordNames_.clear();
        forgetDumpPatterns();
    }
    // The facts of the directory's entries, as its listing gave them, stand for its files'
    // (null: each file is examined).
    void useListedFacts(ListedDirectory* listed) { listed_ = listed; }
    // Whether the entry at `path` has a named alternate data stream that the patterns take
    // (listed, not opened); `listed` are its facts from a directory listing, or null.
    bool entryHasNamedStreams(const char* path, const platform::EntryFacts* listed = nullptr);

private:
    friend class RecordedStreamReader<StreamVerifier>;
    // A dump of a filtered backup lacks what its patterns left out: without patterns of the
    // run's own, a verify leaves the same streams out.
    static constexpr bool USES_DUMP_PATTERNS = true;

    // The operation's part of the reading.
    bool openStream();
    bool streamIsOpen() const { return stream_ != nullptr; }
    bool takeValuePiece();
    void finishStream(int32_t failure);
    void discardStream();
    bool examineFile() { return listFileStreams(); }
    void reportFileMissing();
    void beginRecord();
    void takeRecordName(const uint8_t* name, int32_t length);
    void noteStreamName();
    void noteStreamLeftOut();
    void finishFile();

    bool listFileStreams();
    // Whether the record's streams are matched with its file's without case.
    bool streamsWithoutCase() { return directoryNameCase().streamsWithoutCase; }
    const platform::EntryFacts* listedFactsOfFile();
    void reportDifference(const char* what);
    void reportStreamDifference(const char16_t* name, int32_t units, const char* what);

    bool recordDiffers_ = false;  // a difference was found for this record
    bool streamDiffers_ = false;  // ... for the stream being compared
    StreamNames recordStreams_;   // the streams the record names
    StreamNames fileStreams_;     // the streams its file has
    bool fileStreamsListed_ = false;
    RecordNames recordNames_;
    ListedDirectory* listed_ = nullptr;
    uint8_t compareBuffer_[DUMP_LINE_SIZE];
    std::unique_ptr<platform::StreamReading> stream_;  // the stream being compared
};
