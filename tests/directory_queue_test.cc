// The workers of /MT take directories in walk order, and a directory only once the one above it
// is done.
#include "walk/directory_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "support/pauses.h"


namespace {

struct Taker {
    DirectoryQueue* queue;
    DirectoryJob* taken;
    std::atomic<int> done;
};

void takeOne(Taker* taker) {
    taker->taken = taker->queue->take();
    taker->done.fetch_add(1);
}

bool hasFinished(Taker& taker) { return taker.done.load() != 0; }

TEST(DirectoryQueue, ADirectoryIsTakenInWalkOrderOnceTheOneAboveItIsDone) {
    std::unique_ptr<DirectoryQueue> queue(new DirectoryQueue);
    queue->open(4);
    uint32_t parent = queue->post("root/a", 0, 10, false, 0);
    queue->post("root/a/b", 0, 11, true, parent);
    queue->post("root/c", 0, 12, false, 0);

    DirectoryJob* first = queue->take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->path), "root/a");
    EXPECT_EQ(first->ticket, 10u);

    // Two more takers: the one that claims the child waits, the other takes the directory
    // after it meanwhile.
    Taker takers[2] = {{queue.get(), nullptr, 0}, {queue.get(), nullptr, 0}};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = std::thread(takeOne, &takers[i]);
    for (int wait = 0; wait < 100 && !hasFinished(takers[0]) && !hasFinished(takers[1]); ++wait) {
        test::pauseBriefly();
    }
    test::pauseBriefly();
    ASSERT_NE(hasFinished(takers[0]), hasFinished(takers[1]));
    Taker& sibling = hasFinished(takers[0]) ? takers[0] : takers[1];
    Taker& child = hasFinished(takers[0]) ? takers[1] : takers[0];
    ASSERT_NE(sibling.taken, nullptr);
    EXPECT_EQ(std::string(sibling.taken->path), "root/c");

    queue->finish(*first);
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(child.taken, nullptr);
    EXPECT_EQ(std::string(child.taken->path), "root/a/b");

    queue->finish(*child.taken);
    queue->finish(*sibling.taken);
    queue->waitUntilDone();
    queue->close();
    EXPECT_EQ(queue->take(), nullptr);
}

}  // namespace
