#include "walk/directory_queue.h"

#include <algorithm>

#include "common/bounded_text.h"

namespace {

constexpr int32_t JOB_DONE = 0;  // the place is free
constexpr int32_t JOB_POSTED = 1;
constexpr int32_t JOB_TAKEN = 2;

}  // namespace

DirectoryQueue::DirectoryQueue()
    : slotCount_(1), nextPosted_(0), nextTaken_(0), finishedCount_(0), closed_(false) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&posted_);
    InitializeConditionVariable(&finished_);
}

void DirectoryQueue::open(uint32_t slots) {
    AcquireSRWLockExclusive(&lock_);
    slotCount_ = std::clamp<uint32_t>(slots, 1, QUEUE_SLOTS_MAX);
    nextPosted_ = 0;
    nextTaken_ = 0;
    finishedCount_ = 0;
    closed_ = false;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        jobs_[i].path = paths_[i];
        jobs_[i].number = 0;
        jobs_[i].state = JOB_DONE;
    }
    ReleaseSRWLockExclusive(&lock_);
}

void DirectoryQueue::waitFor(CONDITION_VARIABLE& condition) {
    SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0);
}

// A place is reused only once its directory is done, so a number whose place holds another
// directory is done as well.
bool DirectoryQueue::isDone(uint32_t number) {
    DirectoryJob& job = slotOf(number);
    return job.number != number || job.state == JOB_DONE;
}

uint32_t DirectoryQueue::post(const char* path, ModeFlags modeFlags, uint32_t ticket,
                              bool hasParent, uint32_t parent) {
    AcquireSRWLockExclusive(&lock_);
    uint32_t number = nextPosted_;
    DirectoryJob& job = slotOf(number);
    while (job.state != JOB_DONE) waitFor(finished_);
    char* storedPath = paths_[number % slotCount_];
    copyWithNul(storedPath, path, boundedLength(path, MAX_PATH - 1));
    job.modeFlags = modeFlags;
    job.ticket = ticket;
    job.number = number;
    job.parent = parent;
    job.hasParent = hasParent;
    job.state = JOB_POSTED;
    ++nextPosted_;
    WakeConditionVariable(&posted_);
    ReleaseSRWLockExclusive(&lock_);
    return number;
}

DirectoryJob* DirectoryQueue::take() {
    AcquireSRWLockExclusive(&lock_);
    while (nextTaken_ == nextPosted_ && !closed_) waitFor(posted_);
    if (nextTaken_ == nextPosted_) {
        ReleaseSRWLockExclusive(&lock_);
        return nullptr;
    }
    // Claimed at once, so that the next worker may take the next directory while this one
    // waits for the directory above it.
    DirectoryJob& job = slotOf(nextTaken_++);
    job.state = JOB_TAKEN;
    while (job.hasParent && !isDone(job.parent)) waitFor(finished_);
    ReleaseSRWLockExclusive(&lock_);
    return &job;
}

void DirectoryQueue::finish(DirectoryJob& job) {
    AcquireSRWLockExclusive(&lock_);
    job.state = JOB_DONE;
    ++finishedCount_;
    WakeAllConditionVariable(&finished_);
    ReleaseSRWLockExclusive(&lock_);
}

void DirectoryQueue::waitUntilDone() {
    AcquireSRWLockExclusive(&lock_);
    while (finishedCount_ != nextPosted_) waitFor(finished_);
    ReleaseSRWLockExclusive(&lock_);
}

void DirectoryQueue::close() {
    AcquireSRWLockExclusive(&lock_);
    closed_ = true;
    WakeAllConditionVariable(&posted_);
    ReleaseSRWLockExclusive(&lock_);
}
