// A file stream dumper with its own console, record sink and counters, for tests and benchmarks
// that dump single files without a whole run around them.
#pragma once

#include "common/run_counters.h"
#include "dump/file_stream_dumper.h"
#include "output/output_sink.h"

namespace test {

struct DumperRig {
    OutputSink console;
    OutputSink records{LineEnds::CrLf};
    RunCounters counters;
    FileStreamDumper dumper{console, counters};
};

}  // namespace test
