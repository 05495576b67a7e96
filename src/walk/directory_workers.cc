#include "walk/directory_workers.h"

#include <exception>
#include <new>

namespace {

// Directories handed out ahead of the workers, and tickets kept for printing, per worker: enough
// that a large directory being printed does not idle the others at once.
constexpr uint32_t SLOTS_PER_WORKER = 4;

}  // namespace

DirectoryWorkers::Worker::Worker(const RunFilters& filters, platform::FileSystem& files)
    : processor(console, counters, filters, files), failedDirectories(0) {}

DirectoryWorkers::DirectoryWorkers(OutputSink& console, const RunFilters& filters,
                                   platform::FileSystem& files)
    : console_(console),
      filters_(filters),
      files_(files),
      order_(console.unbuffered()),
      walkLineTarget_(order_, 0),
      walkLineTicket_(0),
      workerCount_(0) {}

DirectoryWorkers::~DirectoryWorkers() { stop(); }

bool DirectoryWorkers::start(uint32_t count) {
    if (running() || count == 0) return false;
    if (count > WORKERS_MAX) count = WORKERS_MAX;
    queue_.open(SLOTS_PER_WORKER * count);
    uint32_t started = 0;
    for (; started < count; ++started) {
        Worker* created = new (workerStorage_[started]) Worker(filters_, files_);
        if (!startThread(*created)) {
            created->~Worker();
            break;
        }
    }
    workerCount_ = started;
    return started != 0;
}

// std::thread reports a thread that cannot start (no memory, no thread left) by throwing; the
// pool then keeps the workers it has, and with none of them the run stays on its own thread.
// A worker gets the system's default stack: the executable's reserve (2 MB) on Windows, the
// stack limit with glibc. Its deepest frame, the look at a replaced dump, takes about 143 KB.
bool DirectoryWorkers::startThread(Worker& worker) {
    try {
        worker.thread = std::thread([this, &worker] { work(worker); });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void DirectoryWorkers::stop() {
    if (!running()) return;
    queue_.close();
    for (uint32_t i = 0; i < workerCount_; ++i) {
        worker(i).thread.join();
        worker(i).~Worker();
    }
    workerCount_ = 0;
}

void DirectoryWorkers::work(Worker& self) {
    while (DirectoryJob* job = queue_.take()) {
        TicketTarget ticket(order_, job->ticket);
        self.console.attachPrimary(ticket);
        if (self.processor.processDirectory(job->path, job->modeFlags) != 0) {
            ++self.failedDirectories;
        }
        self.console.detachPrimary();
        order_.close(job->ticket);
        queue_.finish(*job);
    }
}

void DirectoryWorkers::beginTree() {
    uint32_t slots = SLOTS_PER_WORKER * workerCount_;
    queue_.waitUntilDone();
    queue_.open(slots);
    order_.open(slots, console_.hasTargets());
}

void DirectoryWorkers::post(const char* path, ModeFlags modeFlags, int32_t depth) {
    uint32_t ticket = order_.openTicket();
    bool hasParent = depth > 0;
    uint32_t parent = hasParent ? jobAtDepth_[depth - 1] : 0;
    jobAtDepth_[depth] = queue_.post(path, modeFlags, ticket, hasParent, parent);
}

OutputSink& DirectoryWorkers::beginWalkLine() {
    walkLineTicket_ = order_.openTicket();
    walkLineTarget_ = TicketTarget(order_, walkLineTicket_);
    walkLines_.attachPrimary(walkLineTarget_);
    return walkLines_;
}

void DirectoryWorkers::endWalkLine() {
    walkLines_.detachPrimary();
    order_.close(walkLineTicket_);
}

uint32_t DirectoryWorkers::finishTree(RunCounters& totals) {
    queue_.waitUntilDone();
    order_.waitUntilPrinted();
    uint32_t failed = 0;
    for (uint32_t i = 0; i < workerCount_; ++i) {
        Worker& w = worker(i);
        totals.add(w.counters);
        w.counters = RunCounters();
        failed += w.failedDirectories;
        w.failedDirectories = 0;
    }
    return failed;
}
