#include "walk/directory_workers.h"

#include <new>

namespace {

// Directories handed out ahead of the workers, and tickets kept for printing, per worker: enough
// that a large directory being printed does not idle the others at once.
constexpr uint32_t SLOTS_PER_WORKER = 4;

}  // namespace

DirectoryWorkers::Worker::Worker(DirectoryWorkers& pool)
    : pool(pool), processor(console, counters), failedDirectories(0), thread(nullptr) {}

DirectoryWorkers::DirectoryWorkers(OutputSink& console)
    : console_(console),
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
        Worker* created = new (workerStorage_[started]) Worker(*this);
        created->thread = CreateThread(nullptr, 0, workerMain, created, 0, nullptr);
        if (created->thread == nullptr) {
            created->~Worker();
            break;
        }
    }
    workerCount_ = started;
    return started != 0;
}

void DirectoryWorkers::stop() {
    if (!running()) return;
    queue_.close();
    for (uint32_t i = 0; i < workerCount_; ++i) {
        WaitForSingleObject(worker(i).thread, INFINITE);
        CloseHandle(worker(i).thread);
        worker(i).~Worker();
    }
    workerCount_ = 0;
}

DWORD WINAPI DirectoryWorkers::workerMain(LPVOID raw) {
    Worker& self = *static_cast<Worker*>(raw);
    self.pool.work(self);
    return 0;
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
