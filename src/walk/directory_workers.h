// The workers of /MT: up to 64 threads, each with a DirectoryProcessor of its own (its own dump
// sink, buffers and counters), working on the directories that one walk hands out. Their console
// lines reach the run's console in walk order through an OrderedConsole; their counts are added
// to the run's when a tree is done. Everything lives in this object: nothing is allocated but
// the threads themselves.
#pragma once

#include <stdint.h>

#include <thread>

#include "common/mode_flags.h"
#include "common/run_counters.h"
#include "common/run_filters.h"
#include "dirops/directory_processor.h"
#include "output/ordered_console.h"
#include "output/output_sink.h"
#include "walk/directory_queue.h"
#include "walk/tree_walker.h"

constexpr uint32_t WORKERS_MAX = 64;

class DirectoryWorkers {
public:
    // `console` is the run's console, which the workers' lines reach in walk order; `filters`
    // choose the streams each worker's processor takes.
    // Each worker works through `files`.
    DirectoryWorkers(OutputSink& console, const RunFilters& filters,
                     platform::FileSystem& files = platform::systemFileSystem());
    ~DirectoryWorkers();
    DirectoryWorkers(const DirectoryWorkers&) = delete;
    DirectoryWorkers& operator=(const DirectoryWorkers&) = delete;

    // Starts `count` workers (1 to WORKERS_MAX); false when not even one thread could start,
    // and then the run goes on on its own thread.
    bool start(uint32_t count);
    // Lets the workers finish and end; nothing may be posted afterwards.
    void stop();
    bool running() const { return workerCount_ != 0; }

    // The calls of the walking thread. A tree begins, then its directories are posted in walk
    // order, `depth` being the walker's level of the directory (0 below the tree's root, which
    // the walking thread works on itself before the walk).
    void beginTree();
    void post(const char* path, ModeFlags modeFlags, int32_t depth);
    // A line of the walk itself, between the directories posted so far and the next ones: the
    // sink to print it to, and the end of the line's turn.
    OutputSink& beginWalkLine();
    void endWalkLine();
    // Waits until every directory posted is done and printed, adds the workers' counts to
    // `totals`, and returns how many of the directories failed.
    uint32_t finishTree(RunCounters& totals);

private:
    struct Worker {
        Worker(const RunFilters& filters, platform::FileSystem& files);
        OutputSink console;
        RunCounters counters;
        DirectoryProcessor processor;
        uint32_t failedDirectories;
        std::thread thread;
    };

    bool startThread(Worker& worker);
    void work(Worker& worker);
    Worker& worker(uint32_t index) { return *reinterpret_cast<Worker*>(workerStorage_[index]); }

    OutputSink& console_;
    const RunFilters& filters_;
    platform::FileSystem& files_;
    OrderedConsole order_;
    DirectoryQueue queue_;
    OutputSink walkLines_;
    TicketTarget walkLineTarget_;
    uint32_t walkLineTicket_;
    uint32_t workerCount_;
    uint32_t jobAtDepth_[WALK_MAX_LEVELS];
    // Constructed only for the workers started, so that memory follows the count asked for.
    alignas(Worker) unsigned char workerStorage_[WORKERS_MAX][sizeof(Worker)];
};
