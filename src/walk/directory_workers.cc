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
    : console(console),
      order(console.unbuffered()),
      walkLineTarget(order, 0),
      walkLineTicket(0),
      workerCount(0) {}

DirectoryWorkers::~DirectoryWorkers() { stop(); }

bool DirectoryWorkers::start(uint32_t count) {
    if (running() || count == 0) return false;
    if (count > WORKERS_MAX) count = WORKERS_MAX;
    queue.open(SLOTS_PER_WORKER * count);
    uint32_t started = 0;
    for (; started < count; ++started) {
        Worker* created = new (workerStorage[started]) Worker(*this);
        created->thread = CreateThread(nullptr, 0, workerMain, created, 0, nullptr);
        if (created->thread == nullptr) {
            created->~Worker();
            break;
        }
    }
    workerCount = started;
    return started != 0;
}

void DirectoryWorkers::stop() {
    if (!running()) return;
    queue.close();
    for (uint32_t i = 0; i < workerCount; ++i) {
        WaitForSingleObject(worker(i).thread, INFINITE);
        CloseHandle(worker(i).thread);
        worker(i).~Worker();
    }
    workerCount = 0;
}

DWORD WINAPI DirectoryWorkers::workerMain(LPVOID raw) {
    Worker& self = *static_cast<Worker*>(raw);
    self.pool.work(self);
    return 0;
}

void DirectoryWorkers::work(Worker& self) {
    while (DirectoryJob* job = queue.take()) {
        TicketTarget ticket(order, job->ticket);
        self.console.attachPrimary(ticket);
        if (self.processor.processDirectory(job->path, job->modeFlags) != 0) {
            ++self.failedDirectories;
        }
        self.console.detachPrimary();
        order.close(job->ticket);
        queue.finish(*job);
    }
}

void DirectoryWorkers::beginTree() {
    uint32_t slots = SLOTS_PER_WORKER * workerCount;
    queue.waitUntilDone();
    queue.open(slots);
    order.open(slots, console.hasTargets());
}

void DirectoryWorkers::post(const char* path, ModeFlags modeFlags, int32_t depth) {
    uint32_t ticket = order.openTicket();
    bool hasParent = depth > 0;
    uint32_t parent = hasParent ? jobAtDepth[depth - 1] : 0;
    jobAtDepth[depth] = queue.post(path, modeFlags, ticket, hasParent, parent);
}

OutputSink& DirectoryWorkers::beginWalkLine() {
    walkLineTicket = order.openTicket();
    walkLineTarget = TicketTarget(order, walkLineTicket);
    walkLines.attachPrimary(walkLineTarget);
    return walkLines;
}

void DirectoryWorkers::endWalkLine() {
    walkLines.detachPrimary();
    order.close(walkLineTicket);
}

uint32_t DirectoryWorkers::finishTree(RunCounters& totals) {
    queue.waitUntilDone();
    order.waitUntilPrinted();
    uint32_t failed = 0;
    for (uint32_t i = 0; i < workerCount; ++i) {
        Worker& w = worker(i);
        totals.add(w.counters);
        w.counters = RunCounters();
        failed += w.failedDirectories;
        w.failedDirectories = 0;
    }
    return failed;
}
