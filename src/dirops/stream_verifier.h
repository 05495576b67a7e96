// Compares the files of a directory with the named data streams their dump records, changing
// nothing.
#pragma once

#include <stdint.h>

#include "common/run_counters.h"
#include "dirops/record_names.h"
#include "dirops/recorded_stream_reader.h"
#include "dirops/stream_names.h"
#include "output/output_sink.h"
#include "platform/win32.h"

class StreamVerifier final : public RecordedStreamReader<StreamVerifier> {
public:
    // `console` receives the differences, `counters` the run's totals.
    StreamVerifier(OutputSink& console, RunCounters& counters);

    // Reads `dumpFile` as a restore does and compares each record with its file instead: a line
    // "  ! <name>: <what>" for each difference, counted in the run's totals; damaged parts of
    // the dump get the restore's error lines. The names the dump holds records for are kept.
    RestoreResult verifyStreams(HANDLE dumpFile, const char* directoryPart,
                                int32_t dirPartLength);
    // The names the last dump compared holds records for.
    const RecordNames& records() const { return recordNames_; }
    // Forgets them, for a directory without a dump.
    void forgetRecords() { recordNames_.clear(); }
    // Whether the entry at `path` has a named alternate data stream (listed, not opened).
    bool entryHasNamedStreams(const char* path);

private:
    friend class RecordedStreamReader<StreamVerifier>;

    // The operation's part of the reading.
    bool openStream();
    bool takeValuePiece();
    void finishStream(int32_t failure);
    void discardStream();
    bool examineFile() { return listFileStreams(); }
    void reportFileMissing();
    void beginRecord();
    void takeRecordName(const uint8_t* name, int32_t length);
    void noteStreamName();
    void finishFile();

    bool listFileStreams();
    void reportDifference(const char* what);
    void reportStreamDifference(const WCHAR* name, int32_t units, const char* what);

    bool recordDiffers_ = false;  // a difference was found for this record
    bool streamDiffers_ = false;  // ... for the stream being compared
    StreamNames recordStreams_;   // the streams the record names
    StreamNames fileStreams_;     // the streams its file has
    bool fileStreamsListed_ = false;
    RecordNames recordNames_;
    uint8_t compareBuffer_[DUMP_LINE_SIZE];
};
