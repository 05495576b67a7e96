// The application object: every buffer, both sinks, the walker and the counters of one run.
// main owns exactly one; nothing of the run is allocated on the heap. The operations declared
// here are defined in the folders of their subsystems (dump/, dirops/, walk/, app/).
#pragma once

#include <stdint.h>

#include "app/mode_flags.h"
#include "app/run_counters.h"
#include "dump/stream_header.h"
#include "output/output_sink.h"
#include "platform/win32.h"
#include "walk/tree_walker.h"

constexpr uint32_t IO_BUFFER_SIZE = 4096;
constexpr uint32_t RESTORE_BUFFER_SIZE = 4096;
// The restore's UTF-16 path: directory part, file name and stream name, then a NUL.
constexpr int32_t WIDE_PATH_UNITS = MAX_PATH + 296;

class RunContext {
public:
    RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // app/
    void printBanner();
    void printSummary(ModeFlags modeFlags);

    // dump/: writes one file record of `path` to `sink`; 0 or an error code 2001 to 2010.
    int32_t dumpFileStreams(OutputSink& sink, const char* path);
    // Leaves the directory part of `path` in scratchDir; 0 when the path is too long.
    int32_t directoryPartOf(const char* path);

    // dirops/: backs up, restores or cleans one directory; 0 or an error code.
    int32_t processDirectory(const char* path, ModeFlags modeFlags);
    // Re-creates the named streams of the open, verified dump file; 0 or an error code.
    int32_t restoreStreams();
    int32_t finishBlock(int32_t kind, bool blockEnded);
    void restoreLastWriteTime();

    // walk/: the operation on a directory and every directory below it; 0 or 1.
    int32_t processTree(const char* directory, ModeFlags modeFlags);

    OutputSink dumpSink;
    TreeWalker walker;
    HANDLE dumpFileHandle;
    HANDLE streamHandle;
    BY_HANDLE_FILE_INFORMATION fileInfo;
    StreamHeader streamHeader;
    HANDLE auxHandle;
    BY_HANDLE_FILE_INFORMATION savedFileInfo;

    // The file stream dumper.
    uint8_t ioBuffer[IO_BUFFER_SIZE];
    char scratchDir[MAX_PATH];
    char copyPath[MAX_PATH];

    // The directory processor.
    char entryPath[MAX_PATH];
    int32_t dirPartLength;

    // The stream restorer.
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

    // The tree driver.
    char rootPath[MAX_PATH];

    RunCounters counters;
    OutputSink consoleSink;
};
