// Re-creates the named data streams that a dump file records, on the files of its directory.
#pragma once

#include <stdint.h>

#include "common/run_counters.h"
#include "dump/stream_header.h"
#include "output/output_sink.h"
#include "platform/win32.h"

constexpr uint32_t RESTORE_BUFFER_SIZE = 4096;
// The restore's UTF-16 path: directory part, file name and stream name, then a NUL.
constexpr int32_t WIDE_PATH_UNITS = MAX_PATH + 296;

class StreamRestorer {
public:
    // `console` receives the restore's lines, `counters` the run's totals.
    StreamRestorer(OutputSink& console, RunCounters& counters);
    StreamRestorer(const StreamRestorer&) = delete;
    StreamRestorer& operator=(const StreamRestorer&) = delete;

    // Re-creates the streams recorded in `dumpFile`, open and read past its signature, on the
    // files of the directory whose part (with its separator) is the first `dirPartLength` bytes
    // of `directoryPart`; 0 or an error code.
    int32_t restoreStreams(HANDLE dumpFile, const char* directoryPart, int32_t dirPartLength);

private:
    // Where the reader stands between two lines.
    struct ReadState {
        int32_t kind = 0;
        int32_t dirUnits = 0;
        uint32_t lineLength = 0;
    };

    int32_t finishBlock(int32_t kind, bool blockEnded);
    void restoreLastWriteTime();
    void beginRestore(int32_t dirUnits);
    void endRestore();
    int32_t takeBytes(ReadState& state, DWORD count);
    int32_t takeLine(ReadState& state);
    int32_t takeFileLine(const ReadState& state, bool* named);
    int32_t scanHexLine(const ReadState& state);
    void takeHeader();
    int32_t placeNameBytes();
    int32_t createStream();
    int32_t writeDecodedData();
    void saveFileInfo();
    void closeStream();

    OutputSink& console;
    RunCounters& counters;

    HANDLE streamHandle;
    StreamHeader streamHeader;
    BY_HANDLE_FILE_INFORMATION savedFileInfo;
    uint8_t readBuffer[RESTORE_BUFFER_SIZE];
    uint8_t lineBuffer[RESTORE_BUFFER_SIZE];
    WCHAR widePath[WIDE_PATH_UNITS];
    int32_t fileNameEnd;
    int32_t streamNameBytes;
    uint8_t hexBytes[RESTORE_BUFFER_SIZE];
    int32_t nibbleCount;
    int32_t streamsOpenedForFile;
    bool fileKnown;
    bool headerReady;
    bool isAlternateData;
    bool streamSkipped;
    bool haveFileInfo;
};
