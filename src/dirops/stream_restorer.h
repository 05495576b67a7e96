// Re-creates the named data streams that a dump file records, on the files of its directory.
#pragma once

#include <stdint.h>

#include "common/run_counters.h"
#include "dirops/record_names.h"
#include "dirops/stream_names.h"
#include "dump/stream_header.h"
#include "output/output_sink.h"
#include "platform/win32.h"

// The dump is read in pieces of this size.
constexpr uint32_t RESTORE_READ_SIZE = 65536;
// The longest line of a dump, CR and NUL not counted; no line this program writes comes near.
constexpr uint32_t RESTORE_LINE_SIZE = 4096;
// A stream's value is collected whole before it is written, so that a stream is set at once or
// not at all. One byte more than the largest value Linux keeps (64 KiB): a value that fits is
// always whole here before anything is written, and a larger one (NTFS takes any size) is
// written in pieces of this size as it is read.
constexpr uint32_t STREAM_VALUE_SIZE = 65536 + 1;
// The restore and the verify open a dump's entries sharing everything (an indexer, a virus
// scanner or a sync client may hold them), and always the entry itself, never a link's target.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD OPEN_ENTRY_ITSELF = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// ":NAME:$DATA" around the name that users know.
constexpr int32_t STREAM_NAME_PREFIX_UNITS = 1;
constexpr int32_t STREAM_NAME_SUFFIX_UNITS = 6;
// The restore's UTF-16 path: directory part, file name and stream name, then a NUL.
constexpr int32_t WIDE_PATH_UNITS = MAX_PATH + 296;

// What the restore of one dump came to.
struct RestoreResult {
    int32_t error;          // 0, or the code of a failure of the dump itself (3051 to 3053)
    uint32_t failedFiles;   // records that ended with an error line of their own
};

class StreamRestorer {
public:
    // `console` receives the restore's lines, `counters` the run's totals.
    StreamRestorer(OutputSink& console, RunCounters& counters);
    StreamRestorer(const StreamRestorer&) = delete;
    StreamRestorer& operator=(const StreamRestorer&) = delete;

    // Re-creates the streams recorded in `dumpFile`, open and read past its signature, on the
    // files of the directory whose part (with its separator) is the first `dirPartLength` bytes
    // of `directoryPart`. A failure that belongs to one file or stream is reported on its own
    // line and ends only that file's record.
    RestoreResult restoreStreams(HANDLE dumpFile, const char* directoryPart,
                                 int32_t dirPartLength);

    // Reads the dump as restoreStreams does and compares each record with its file instead,
    // changing nothing: a line "  ! <name>: <what>" for each difference, counted in the run's
    // totals; damaged parts of the dump get the restore's error lines.
    RestoreResult verifyStreams(HANDLE dumpFile, const char* directoryPart,
                                int32_t dirPartLength);
    // The names the last dump read holds records for.
    const RecordNames& records() const { return recordNames; }
    // Forgets them, for a directory without a dump.
    void forgetRecords() { recordNames.clear(); }
    // Whether the entry at `path` has a named alternate data stream (opened for reading only).
    bool entryHasNamedStreams(const char* path);

private:
    // Where the reader stands between two lines.
    struct ReadState {
        int32_t kind = 0;
        int32_t dirUnits = 0;
        const uint8_t* line = nullptr;  // the line being taken: in the read or the line store
        uint32_t lineLength = 0;
        int32_t highNibble = -1;  // the first digit of a byte whose second is still to come
    };
    // What is known of the file that the current record names.
    enum class FileState { Unchecked, Present, Missing };

    RestoreResult readDump(HANDLE dumpFile, const char* directoryPart, int32_t dirPartLength);
    int32_t takeBytes(ReadState& state, DWORD count);
    bool readableInPlace(const ReadState& state, const uint8_t* start, DWORD text) const;
    void takeLine(ReadState& state);
    void takeFileLine(const ReadState& state);
    void scanHexLine(ReadState& state);
    void takeBlockBytes(int32_t kind, const uint8_t* bytes, uint32_t count);
    void takeHeaderBytes(const uint8_t* bytes, uint32_t count);
    void placeNameBytes(const uint8_t* bytes, uint32_t count);
    void placeNameByte(uint8_t byte);
    void endBlock(int32_t kind, int32_t nextKind);
    void beginStream();
    void takeHeader();
    void checkStreamName();
    bool isStreamOfFile() const;
    bool isStreamToRestore() const;
    void flushValue();
    void commitStream();
    bool openStream();
    bool writeValue();
    void finishStream(int32_t failure);
    void discardStream();
    bool checkFile();
    bool saveFileInfo();
    bool isMissing();
    void liftReadOnly();
    void finishFile();
    void restoreLastWriteTime();
    void failRecord(int32_t code, bool namingStream);
    void putRecordName(bool withStream);
    void putStreamName(const WCHAR* name, int32_t units);
    void putBytes(const uint8_t* bytes, int32_t count) {
        console.putText(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(count));
    }

    // Verifying (stream_verifier.cc).
    void noteRecordedStream();
    bool openStreamToCompare();
    bool compareValue();
    void finishComparison(int32_t failure);
    void verifyFile();
    void reportDifference(const char* what);
    void reportStreamDifference(const WCHAR* name, int32_t units, const char* what);

    OutputSink& console;
    RunCounters& counters;

    // The record: its name as the file line gives it, and the file's state before the writes.
    uint8_t recordName[RESTORE_LINE_SIZE];
    int32_t recordNameLength;
    bool fileKnown;      // a record of a file of this directory is being read
    bool recordFailed;   // nothing more is done for the file: its error line is printed (or,
                         // in a verify, its file is missing)
    bool recordErrored;  // its error line is printed
    bool verifying;      // reading to compare, not to write
    bool recordDiffers;  // a verify found a difference for this record
    bool streamDiffers;  // ... for the stream being compared
    StreamNames recordStreams;
    StreamNames fileStreams;
    bool fileStreamsListed;  // fileStreams holds the record's file's streams
    RecordNames recordNames;
    uint8_t compareBuffer[RESTORE_LINE_SIZE];
    FileState fileState;
    bool haveFileInfo;
    bool readOnlyLifted;
    BY_HANDLE_FILE_INFORMATION savedFileInfo;
    int32_t streamsWrittenForFile;  // streams opened for writing: the file may have changed
    int32_t streamsSetForFile;      // streams whose value was set
    uint32_t failedFiles;

    // The stream being read: its header, its name after the file name in widePath, its value.
    uint8_t headerBytes[STREAM_HEADER_SIZE];
    uint32_t headerLength;
    StreamHeader streamHeader;
    bool headerReady;
    bool isAlternateData;
    bool streamSkipped;
    bool nameChecked;
    int32_t streamNameBytes;
    uint8_t value[STREAM_VALUE_SIZE];
    uint32_t valueLength;
    uint64_t valueWritten;  // bytes already written to streamHandle, for values larger than
                            // the buffer
    HANDLE streamHandle;
    bool removeOnFailure;  // the open created the stream: a failed value must not stay

    WCHAR widePath[WIDE_PATH_UNITS];
    int32_t fileNameEnd;
    uint8_t readBuffer[RESTORE_READ_SIZE];
    uint8_t lineBuffer[RESTORE_LINE_SIZE];
};
