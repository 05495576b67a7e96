// The directories that the walk hands to the workers of /MT, numbered in walk order, in a fixed
// ring. Workers take them in that order, and a directory is taken only once the directory above
// it is done: working on a directory changes the directory itself (its dump comes and goes, a
// restore sets its streams and time), which its parent's dump or restore must see as a single
// thread would. Directories that are not parent and child share nothing. Safe to use from any
// thread.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "common/mode_flags.h"

constexpr uint32_t QUEUE_SLOTS_MAX = 256;

struct DirectoryJob {
    const char* path;      // in the queue's own storage, until the job is done
    ModeFlags modeFlags;
    uint32_t ticket;       // its place in the console's print order
    uint32_t number;       // its place in walk order
    uint32_t parent;       // the number of the directory above it, when hasParent
    bool hasParent;
    int32_t state;
};

class DirectoryQueue {
public:
    DirectoryQueue();
    DirectoryQueue(const DirectoryQueue&) = delete;
    DirectoryQueue& operator=(const DirectoryQueue&) = delete;

    // Starts over with `slots` places (1 to QUEUE_SLOTS_MAX), empty and open.
    void open(uint32_t slots);
    // Hands out `path`; waits while every place holds a directory not yet done. The directory
    // above it, when `hasParent`, is the one numbered `parent`. Returns its number.
    uint32_t post(const char* path, ModeFlags modeFlags, uint32_t ticket, bool hasParent,
                  uint32_t parent);
    // The next directory in walk order, once the one above it is done; null once the queue is
    // closed and nothing is left to take.
    DirectoryJob* take();
    // The directory taken from this queue is done.
    void finish(DirectoryJob& job);
    // Waits until every directory posted so far is done.
    void waitUntilDone();
    // Nothing more will be posted: take() returns null once the ring is empty.
    void close();

private:
    DirectoryJob& slotOf(uint32_t number) { return jobs_[number % slotCount_]; }
    bool isDone(uint32_t number);

    std::mutex lock_;
    // Apart, so that a new directory wakes one idle worker and not every waiting thread.
    std::condition_variable posted_;    // a directory was posted, or the queue closed
    std::condition_variable finished_;  // a directory is done
    uint32_t slotCount_;
    uint32_t nextPosted_;
    uint32_t nextTaken_;
    uint32_t finishedCount_;
    bool closed_;
    DirectoryJob jobs_[QUEUE_SLOTS_MAX];
    // Each place's path keeps its room for the next directory there: a place allocates only
    // for a path longer than any it held before.
    std::string paths_[QUEUE_SLOTS_MAX];
};
