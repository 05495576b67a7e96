// Re-creates the named data streams that a dump file records, on the files of its directory.
#pragma once

#include <stdint.h>

#include "common/pending_files.h"
#include "common/run_counters.h"
#include "dirops/recorded_stream_reader.h"
#include "dirops/taken_names.h"
#include "output/output_sink.h"
#include "platform/file_system.h"

class StreamRestorer final : public RecordedStreamReader<StreamRestorer> {
public:
    // `console` receives the restore's lines, `counters` the run's totals; `filter` chooses the
    // streams restored.
    StreamRestorer(OutputSink& console, RunCounters& counters, const StreamFilter& filter,
                   platform::FileSystem& files = platform::systemFileSystem());

    // Re-creates the streams recorded in `dumpFile`, open and read past its signature, on the
    // files of the directory whose part (with its separator) is the first `dirPartLength` bytes
    // of `directoryPart`. A failure that belongs to one file or stream is reported on its own
    // line and ends only that file's record.
    RestoreResult restoreStreams(platform::ReadableFile& dumpFile, const char* directoryPart,
                                 int32_t dirPartLength);

private:
    friend class RecordedStreamReader<StreamRestorer>;
    // A restore writes what the run's patterns choose; a dump holds only what its backup took.
    static constexpr bool USES_DUMP_PATTERNS = false;

    // The operation's part of the reading.
    bool openStream();
    bool streamIsOpen() const { return stream_ != nullptr; }
    bool takeValuePiece();
    void finishStream(int32_t failure);
    void discardStream();
    bool examineFile() { return saveFileInfoAndLiftReadOnly(); }
    void reportFileMissing() { failRecord(RESTORE_FILE_MISSING, false); }
    void beginRecord() { recordStreams_.clear(); }
    void takeRecordName(const uint8_t* name, int32_t length);
    void noteStreamName();
    void noteStreamLeftOut() {}
    void finishFile();

    bool saveFileInfoAndLiftReadOnly();
    bool isFileOfEarlierRecord();
    void liftReadOnly();
    void restoreLastWriteTime();

    // The file's state before the writes, to be put back after them.
    bool haveFileInfo_ = false;
    bool readOnlyLifted_ = false;
    platform::EntryFacts savedFileInfo_;
    int32_t streamsWrittenForFile_ = 0;  // streams opened for writing: the file may have changed
    int32_t streamsSetForFile_ = 0;      // streams whose value was set
    std::unique_ptr<platform::StreamWriting> stream_;  // the stream being written
    // Where names compare without case: the files restored so far from this dump, and the
    // streams of this record.
    TakenNames restoredFiles_;
    TakenNames recordStreams_;
    PendingFile scratch_;  // armed while stream_ is open
};
