/*
 * Passes numbered directories from post() to worker threads through a ring, where number n lives
 * in place n % slotCount. A place turns from free to posted in post(), to taken in take() and back
 * to free in finish(), and post() waits for that last step before refilling it. One lock guards
 * the states and counters. open() must run before the first post(), since the constructor leaves
 * the jobs unset.
 */
#include "walk/directory_queue.h"

#include <algorithm>

#include "common/bounded_text.h"

namespace {

constexpr int32_t JOB_DONE = 0;  // the place is free
constexpr int32_t JOB_POSTED = 1;
constexpr int32_t JOB_TAKEN = 2;

}  // namespace

DirectoryQueue::DirectoryQueue()
    : slotCount(1), nextPosted(0), nextTaken(0), finishedCount(0), closed(false) {
    InitializeSRWLock(&lock);
    InitializeConditionVariable(&posted);
    InitializeConditionVariable(&finished);
}

void DirectoryQueue::open(uint32_t slots) {
    AcquireSRWLockExclusive(&lock);
    // At least 1 because slotOf() divides by it, at most the size of the arrays.
    slotCount = std::clamp<uint32_t>(slots, 1, QUEUE_SLOTS_MAX);
    nextPosted = 0;
    nextTaken = 0;
    finishedCount = 0;
    closed = false;
    for (uint32_t i = 0; i < slotCount; ++i) {
        jobs[i].path = paths[i];
        jobs[i].number = 0;
        jobs[i].state = JOB_DONE;
    }
    ReleaseSRWLockExclusive(&lock);
}

void DirectoryQueue::waitFor(CONDITION_VARIABLE& condition) {
    SleepConditionVariableSRW(&condition, &lock, INFINITE, 0);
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
    AcquireSRWLockExclusive(&lock);
    uint32_t number = nextPosted;
    DirectoryJob& job = slotOf(number);
    while (job.state != JOB_DONE) waitFor(finished);
    char* storedPath = paths[number % slotCount];
    copyWithNul(storedPath, path, boundedLength(path, MAX_PATH - 1));
    job.modeFlags = modeFlags;
    job.ticket = ticket;
    job.number = number;
    job.parent = parent;
    job.hasParent = hasParent;
    job.state = JOB_POSTED;
    ++nextPosted;
    WakeConditionVariable(&posted);
    ReleaseSRWLockExclusive(&lock);
    return number;
}

DirectoryJob* DirectoryQueue::take() {
    AcquireSRWLockExclusive(&lock);
    while (nextTaken == nextPosted && !closed) waitFor(posted);
    if (nextTaken == nextPosted) {
        ReleaseSRWLockExclusive(&lock);
        return nullptr;
    }
    // Claimed at once, so that the next worker may take the next directory while this one
    // waits for the directory above it.
    DirectoryJob& job = slotOf(nextTaken++);
    job.state = JOB_TAKEN;
    while (job.hasParent && !isDone(job.parent)) waitFor(finished);
    // The job is read after the unlock: post() leaves its place alone until finish() frees it.
    ReleaseSRWLockExclusive(&lock);
    return &job;
}

void DirectoryQueue::finish(DirectoryJob& job) {
    AcquireSRWLockExclusive(&lock);
    job.state = JOB_DONE;
    ++finishedCount;
    // Wakes all, because post(), take() and waitUntilDone() sleep here for different conditions
    // and a single wake could reach a thread that must keep waiting.
    WakeAllConditionVariable(&finished);
    ReleaseSRWLockExclusive(&lock);
}

void DirectoryQueue::waitUntilDone() {
    AcquireSRWLockExclusive(&lock);
    while (finishedCount != nextPosted) waitFor(finished);
    ReleaseSRWLockExclusive(&lock);
}

void DirectoryQueue::close() {
    AcquireSRWLockExclusive(&lock);
    closed = true;
    WakeAllConditionVariable(&posted);
    ReleaseSRWLockExclusive(&lock);
}
