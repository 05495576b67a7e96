// A file stream dumper with its own console, record sink and counters, for tests and benchmarks
// that dump single files without a whole run around them, through the file system it is given.
#pragma once

#include "common/run_counters.h"
#include "common/run_filters.h"
#include "dump/file_stream_dumper.h"
#include "output/output_sink.h"
#include "platform/file_system.h"

namespace test {

struct DumperRig {
    explicit DumperRig(platform::FileSystem& files = platform::systemFileSystem())
        : dumper{console, counters, RunFilters::none().streams, files} {}

    OutputSink console;
    OutputSink records{LineEnds::CrLf};
    RunCounters counters;
    FileStreamDumper dumper;
};

}  // namespace test
