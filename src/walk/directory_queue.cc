#include "walk/directory_queue.h"

#include <algorithm>

namespace {

constexpr int32_t JOB_DONE = 0;  // the place is free
constexpr int32_t JOB_POSTED = 1;
constexpr int32_t JOB_TAKEN = 2;

}  // namespace

DirectoryQueue::DirectoryQueue()
    : slotCount_(1), nextPosted_(0), nextTaken_(0), finishedCount_(0), closed_(false) {}

void DirectoryQueue::open(uint32_t slots) {
    std::lock_guard<std::mutex> held(lock_);
    slotCount_ = std::clamp<uint32_t>(slots, 1, QUEUE_SLOTS_MAX);
    nextPosted_ = 0;
    nextTaken_ = 0;
    finishedCount_ = 0;
    closed_ = false;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        jobs_[i].path = paths_[i].c_str();
        jobs_[i].number = 0;
        jobs_[i].state = JOB_DONE;
    }
}

// A place is reused only once its directory is done, so a number whose place holds another
// directory is done as well.
bool DirectoryQueue::isDone(uint32_t number) {
    // With 8 places, numbers 3 and 11 share place 3: finding 11 there proves 3 done, since post()
    // waited for it.
    DirectoryJob& job = slotOf(number);
    return job.number != number || job.state == JOB_DONE;
}

uint32_t DirectoryQueue::post(const char* path, ModeFlags modeFlags, uint32_t ticket,
                              bool hasParent, uint32_t parent) {
    std::unique_lock<std::mutex> held(lock_);
    uint32_t number = nextPosted_;
    DirectoryJob& job = slotOf(number);
    while (job.state != JOB_DONE) finished_.wait(held);
    std::string& storedPath = paths_[number % slotCount_];
    storedPath.assign(path);
    job.path = storedPath.c_str();
    job.modeFlags = modeFlags;
    job.ticket = ticket;
    job.number = number;
    job.parent = parent;
    job.hasParent = hasParent;
    job.state = JOB_POSTED;
    ++nextPosted_;
    posted_.notify_one();
    return number;
}

DirectoryJob* DirectoryQueue::take() {
    std::unique_lock<std::mutex> held(lock_);
    while (nextTaken_ == nextPosted_ && !closed_) posted_.wait(held);
    if (nextTaken_ == nextPosted_) return nullptr;
    // Claimed at once, so that the next worker may take the next directory while this one
    // waits for the directory above it.
    DirectoryJob& job = slotOf(nextTaken_++);
    job.state = JOB_TAKEN;
    while (job.hasParent && !isDone(job.parent)) finished_.wait(held);
    return &job;
}

void DirectoryQueue::finish(DirectoryJob& job) {
    std::lock_guard<std::mutex> held(lock_);
    job.state = JOB_DONE;
    ++finishedCount_;
    finished_.notify_all();
}

void DirectoryQueue::waitUntilDone() {
    std::unique_lock<std::mutex> held(lock_);
    while (finishedCount_ != nextPosted_) finished_.wait(held);
}

void DirectoryQueue::close() {
    std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    posted_.notify_all();
}
