// The record of one file in a dump: the file line, the information lines and every stream that
// the backup interface reports, read from the file itself or, for an encrypted file, from a
// decrypted scratch copy made next to it.
#pragma once

#include <stdint.h>

#include <string>

#include "common/pending_files.h"
#include "common/run_counters.h"
#include "common/stream_filter.h"
#include "dump/record_check.h"
#include "dump/stream_header.h"
#include "dump/stream_name_table.h"
#include "output/output_sink.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/system_names.h"

constexpr uint32_t IO_BUFFER_SIZE = 4096;

// What one record came to.
struct DumpResult {
    int32_t error;                // 0, or the code (2001 to 2010) that ended the record early
    bool hasNamedAlternateData;   // the file has at least one named alternate data stream
};

class FileStreamDumper {
public:
    // `console` receives the progress lines of encrypted files, `counters` the run's totals;
    // `filter` chooses the named data streams a record takes.
    FileStreamDumper(OutputSink& console, RunCounters& counters, const StreamFilter& filter,
                     platform::FileSystem& files = platform::systemFileSystem());
    // Every stream taken.
    FileStreamDumper(OutputSink& console, RunCounters& counters);
    FileStreamDumper(const FileStreamDumper&) = delete;
    FileStreamDumper& operator=(const FileStreamDumper&) = delete;

    // Writes the record of `path` to `sink`, counting its streams, and the error line when it
    // ends early.
    // `listed`, when not null, are the facts of the listing that named the entry.
    DumpResult dumpFileStreams(OutputSink& sink, const char* path,
                               const platform::EntryFacts* listed = nullptr);
    // From now on each named alternate data stream that a record holds whole is added to
    // `table` under the record's file name; null: none is.
    void gatherRecordedStreamsIn(StreamNameTable* table) { recordedStreams_ = table; }

private:
    using Streams = std::unique_ptr<platform::EntryStreams>;

    int32_t dumpRecordBody(OutputSink& sink, const char* path, const platform::EntryFacts* listed,
                           bool* scratchMade);
    void writeInformationLines(OutputSink& sink, const char* path);
    int32_t openDecryptedCopy(OutputSink& sink, const char* path, Streams* streams,
                              bool* scratchMade);
    int32_t dumpStreams(OutputSink& sink, platform::EntryStreams& streams);
    int32_t dumpOneStream(OutputSink& sink, platform::EntryStreams& streams, uint32_t headerBytes);
    bool readWholeName(platform::EntryStreams& streams, uint32_t* got);
    bool isLeftOut(uint32_t nameBytes) const;
    bool isScratchStream(uint32_t nameBytes) const;
    // The `nameBytes` bytes of a name in ioBuffer as UTF-16 units in `name`; their count.
    int32_t nameInBuffer(uint32_t nameBytes, char16_t* name) const;
    bool dumpStreamPart(OutputSink& sink, platform::EntryStreams& streams, uint64_t remaining,
                        char prefix, bool withText, bool* whole, bool keepName);
    void keepNamePiece(uint32_t count);
    void countStream();
    void writeStreamLine(OutputSink& sink);
    void removeScratchCopy();

    OutputSink& console_;
    RunCounters& counters_;
    const StreamFilter& filter_;
    platform::FileSystem& files_;

    // The file being dumped.
    platform::EntryFacts fileFacts_;
    StreamHeader streamHeader_;
    uint32_t streamOrdinal_;
    RecordCheck check_;  // of the record being written
    uint32_t namedInFile_;
    uint32_t altInFile_;
    uint32_t namedAltInFile_;

    uint8_t ioBuffer_[IO_BUFFER_SIZE];
    // Where the streams a record holds whole are gathered, and the stream name being read for
    // it (longer ones than the room are never gathered).
    StreamNameTable* recordedStreams_ = nullptr;
    const char* recordName_ = nullptr;
    static constexpr uint32_t STREAM_NAME_ROOM = 1024;
    uint8_t streamName_[STREAM_NAME_ROOM];
    uint32_t streamNameLength_ = 0;
    bool streamNameFits_ = true;
    // The scratch copy of an encrypted file and the directory it is made in.
    std::string scratchDir_;
    std::string copyPath_;
    PendingFile scratchCopy_;
};
