// The application object: the console, the run's counters and the subsystems that do the work,
// composed by value. main owns exactly one, in static storage; nothing of the run is allocated
// on the heap.
#pragma once

#include "common/mode_flags.h"
#include "common/name_patterns.h"
#include "common/run_counters.h"
#include "common/run_filters.h"
#include "dirops/directory_processor.h"
#include "output/output_sink.h"
#include "platform/file_system.h"
#include "walk/tree_driver.h"

class RunContext {
public:
    // Every subsystem reaches the system through `files`.
    explicit RunContext(platform::FileSystem& files = platform::systemFileSystem());
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The name, the version and what the program is for: the first thing every run prints.
    void printBanner();
    // The banner's first line alone: the answer to --version.
    void printVersionLine();
    // The run-wide totals, once at the end of a run that did work.
    void printSummary(ModeFlags modeFlags);

    OutputSink& console() { return consoleSink_; }
    // Standard error: the reasons a command line is refused, a log file that cannot be made.
    OutputSink& errors() { return errorSink_; }
    RunCounters& totals() { return counters_; }
    DirectoryProcessor& directories() { return processor_; }
    // The run's /I:, /X: and /XD: patterns (--include=, --exclude=, --exclude-dir=), as the
    // command line gave them; empty when none was given.
    const NamePatterns& patterns() const { return namePatterns_; }
    void keepPatterns(const NamePatterns& patterns) {
        namePatterns_ = patterns;
        runFilters_.choose(namePatterns_);
    }
    const RunFilters& filters() const { return runFilters_; }
    TreeDriver& trees() { return treeDriver_; }
    platform::FileSystem& files() { return files_; }

private:
    platform::FileSystem& files_;
    // Declared first, so they outlive every subsystem that holds a reference to them.
    OutputSink consoleSink_;
    OutputSink errorSink_;
    RunCounters counters_;
    NamePatterns namePatterns_;
    RunFilters runFilters_;
    DirectoryProcessor processor_;
    TreeDriver treeDriver_;
};
