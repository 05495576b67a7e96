// /S: the chosen operation on a directory argument and on every directory below it, parents
// before children.
#pragma once

#include <stdint.h>

#include <string>

#include "common/mode_flags.h"
#include "common/run_counters.h"
#include "common/run_filters.h"
#include "dirops/directory_processor.h"
#include "output/output_sink.h"
#include "platform/file_system.h"
#include "walk/directory_workers.h"
#include "walk/tree_walker.h"

class TreeDriver {
public:
    // Works through `processor`; `console` receives the walk's lines, `counters` its totals;
    // `filters` choose the directories left out and, for the workers, the streams taken; the
    // walk lists the directories through `files`.
    TreeDriver(OutputSink& console, RunCounters& counters, DirectoryProcessor& processor,
               const RunFilters& filters = RunFilters::none(),
               platform::FileSystem& files = platform::systemFileSystem());
    TreeDriver(const TreeDriver&) = delete;
    TreeDriver& operator=(const TreeDriver&) = delete;

    // The operation on `directory` and every directory below it; 0, or 1 when anything failed.
    int32_t processTree(const char* directory, ModeFlags modeFlags);

    // /MT: the trees that follow are worked on by `count` workers, with the same output, dumps
    // and counts as on one thread. Without threads the run stays on one.
    void startWorkers(uint32_t count) { workers_.start(count); }
    // Ends the workers, once no tree is left.
    void stopWorkers() { workers_.stop(); }

private:
    uint32_t processDirectoriesBelow(ModeFlags modeFlags);
    uint32_t processOrHandOut(ModeFlags modeFlags);
    bool leavesOutReported();
    void reportOnWalkLine(void (TreeDriver::*print)(OutputSink& lines));
    void printUnlistable(OutputSink& lines);
    void printTooLong(OutputSink& lines);
    void printNotCarried(OutputSink& lines);
    bool passesOverNotCarried();
    void reportFailedDirectories(uint32_t failedDirectories);
    int32_t reportWalkFailure(const char* directory, bool started);
    void reportWalkError(int32_t code, const char* stoppedIn);
    static void printWalkError(OutputSink& lines, int32_t code, const char* stoppedIn);

    OutputSink& console_;
    RunCounters& counters_;
    DirectoryProcessor& processor_;
    const RunFilters& filters_;
    platform::FileSystem& files_;
    TreeWalker walker_;
    DirectoryWorkers workers_;
    KeptListing kept_;  // a directory's listing, for the walk that enters it next
    uint32_t skippedDirectories_ = 0;  // of the tree being walked: too long to enter
    std::string rootPath_;             // the argument as the walk starts from it
};
