// Threads, locks, condition variables and atomic counters of the layer, and the per-thread last
// error, under a small stress of several threads.
#include <sched.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_support.h"

namespace {

// Puts the layer's threads, locks, condition variables and Interlocked calls under contention and
// compares the totals left behind. Each worker receives a pointer to a struct on the test's stack,
// so a test must not return while a worker can still touch it; nearly all of them ensure this
// through waitAndClose. Workers report through their return and shared counters, leaving the
// checks to the test's own thread, which reads plain fields such as `guarded` once the workers
// have ended.
constexpr int THREADS = 8;
constexpr int ROUNDS = 20000;

struct Counters {
    SRWLOCK lock = SRWLOCK_INIT;
    long guarded = 0;  // changed only under `lock`
    LONG volatile incremented = 0;
    LONG volatile added = 0;
    LONG volatile lastBeforeAdd = -1;
};

DWORD WINAPI countRounds(LPVOID raw) {
    Counters* c = static_cast<Counters*>(raw);
    for (int i = 0; i < ROUNDS; ++i) {
        AcquireSRWLockExclusive(&c->lock);
        // Reading and writing back are separate steps on purpose: if the lock let two threads in,
        // both could see 5 and both store 6, and the total would fall short.
        long seen = c->guarded;
        // Yields at i = 0, 64, up to 19968, which is 313 times per thread: often enough to provoke
        // overlap without making each round slow.
        if (i % 64 == 0) sched_yield();  // invite another thread into the section
        c->guarded = seen + 1;
        ReleaseSRWLockExclusive(&c->lock);
        InterlockedIncrement(&c->incremented);
        // Must stay the last access to the struct in a round. The detached test takes `added`
        // reaching 3 * ROUNDS as proof that the worker is done with its Counters, which then goes
        // out of scope.
        InterlockedExchangeAdd(&c->added, 3);
    }
    return 0;
}

// All threads share the one parameter. A failed start is reported and left out, so the result may
// hold fewer than `count` handles but no null one.
std::vector<HANDLE> startThreads(int count, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i) {
        HANDLE h = CreateThread(nullptr, 0, start, parameter, 0, nullptr);
        EXPECT_NE(h, nullptr);
        if (h != nullptr) threads.push_back(h);
    }
    return threads;
}

// The handles are closed here and must not be used afterwards.
void waitAndClose(const std::vector<HANDLE>& threads) {
    for (HANDLE h : threads) {
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);  // ended: at once again
        EXPECT_TRUE(CloseHandle(h));
    }
}

// A queue of one slot between producers and consumers: every value taken exactly once.
struct Handover {
    SRWLOCK lock = SRWLOCK_INIT;
    // One condition serves three events: slot filled, slot emptied, producer finished. Waiters
    // therefore wait for different things, and waking just one could pick a thread that cannot go
    // on while the right one sleeps.
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    bool full = false;
    long value = 0;
    long taken = 0;  // sum of the values consumed
    // Must be set before any consumer starts: a consumer that finds 0 here and an empty slot
    // leaves at once.
    int producersLeft = 0;
};

constexpr int VALUES_PER_PRODUCER = 2000;

DWORD WINAPI produce(LPVOID raw) {
    Handover* q = static_cast<Handover*>(raw);
    for (long v = 1; v <= VALUES_PER_PRODUCER; ++v) {
        AcquireSRWLockExclusive(&q->lock);
        while (q->full) SleepConditionVariableSRW(&q->changed, &q->lock, INFINITE, 0);
        q->value = v;
        q->full = true;
        WakeAllConditionVariable(&q->changed);
        ReleaseSRWLockExclusive(&q->lock);
    }
    // The count drops under the lock and is announced, because a consumer may be asleep on an
    // empty slot. Without this last wake it would wait forever for a value that no one will send.
    AcquireSRWLockExclusive(&q->lock);
    --q->producersLeft;
    WakeAllConditionVariable(&q->changed);
    ReleaseSRWLockExclusive(&q->lock);
    return 0;
}

DWORD WINAPI consume(LPVOID raw) {
    Handover* q = static_cast<Handover*>(raw);
    // The lock is held for the whole loop; producers get in only while SleepConditionVariableSRW
    // releases it. The wait is repeated in a loop since a wake may be spurious, or another
    // consumer may have emptied the slot first.
    AcquireSRWLockExclusive(&q->lock);
    for (;;) {
        while (!q->full && q->producersLeft > 0) {
            SleepConditionVariableSRW(&q->changed, &q->lock, INFINITE, 0);
        }
        // An empty slot here means that no producer is left. A full slot is still taken even when
        // the count is already 0, so the last value is not lost.
        if (!q->full) break;
        q->taken += q->value;
        q->full = false;
        WakeAllConditionVariable(&q->changed);
    }
    ReleaseSRWLockExclusive(&q->lock);
    return 0;
}

struct ErrorRace {
    std::string missingPath;
    LONG volatile ready = 0;
    LONG volatile wrong = 0;
};

// Each thread fails a call of its own and checks that no other thread's failure shows in its
// own last error.
DWORD WINAPI failAndCheck(LPVOID raw) {
    ErrorRace* race = static_cast<ErrorRace*>(raw);
    // The increment returns the new value, so each thread gets its own number from 1 up. Even ones
    // fail a real call; odd ones set a code no other thread uses, such as 10001 or 10003.
    LONG me = InterlockedIncrement(&race->ready);
    for (int i = 0; i < 2000; ++i) {
        if (me % 2 == 0) {
            DeleteFileA(race->missingPath.c_str());  // ERROR_FILE_NOT_FOUND
            if (GetLastError() != ERROR_FILE_NOT_FOUND) InterlockedIncrement(&race->wrong);
        } else {
            SetLastError(10000u + static_cast<DWORD>(me));
            // Gives other threads the chance to fail between setting and reading, where a shared
            // last error would show.
            sched_yield();
            if (GetLastError() != 10000u + static_cast<DWORD>(me)) {
                InterlockedIncrement(&race->wrong);
            }
        }
    }
    return 0;
}

// One directory per thread, listed and examined again and again.
struct Lister {
    std::string directory;
    int files = 0;
    // One counter for all listers, hence changed only by InterlockedIncrement.
    LONG volatile* wrong = nullptr;
};

DWORD WINAPI listRepeatedly(LPVOID raw) {
    Lister* l = static_cast<Lister*>(raw);
    for (int round = 0; round < 50; ++round) {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA((l->directory + "/*").c_str(), &data);
        int files = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // Plain files carry the archive attribute while "." and ".." do not, so the count
                // equals the number of files written.
                if (data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) ++files;
            } while (FindNextFileA(search, &data));
            // FindNextFileA returns false both at the end and on failure; only the last error
            // tells them apart, and it is read before FindClose can change it.
            if (GetLastError() != ERROR_NO_MORE_FILES) InterlockedIncrement(l->wrong);
            FindClose(search);
        }
        DWORD attributes = GetFileAttributesA((l->directory + "/f0").c_str());
        if (files != l->files || attributes != FILE_ATTRIBUTE_ARCHIVE) {
            InterlockedIncrement(l->wrong);
        }
        // Then the walker's listing of the same directory, which may take the one just read.
        search = FindFirstFileExA((l->directory + "/*").c_str(), FindExInfoBasic, &data,
                                  FindExSearchLimitToDirectories, nullptr, 0);
        // The limit to directories is only a hint in Win32, so files may be listed too and the
        // attribute is tested. A failed search leaves 0 and is counted as wrong.
        int directories = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ++directories;
            } while (FindNextFileA(search, &data));
            FindClose(search);
        }
        if (directories != 2) InterlockedIncrement(l->wrong);  // "." and ".."
    }
    return 0;
}

}  // namespace

TEST(PlatformThreads, SeveralThreadsListAndExamineTheirOwnDirectories) {
    test::TempDir dir;
    LONG volatile wrong = 0;
    // Sized once and never grown, since the threads hold pointers to its elements.
    std::vector<Lister> listers(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        Lister& l = listers[t];
        l.directory = dir / ("d" + std::to_string(t));
        // From 10 to 17 files, so a listing mixed up with another thread's gives a wrong count.
        l.files = 10 + t;
        l.wrong = &wrong;
        test::makeDirectory(l.directory);
        for (int f = 0; f < l.files; ++f) {
            test::writeFile(l.directory + "/f" + std::to_string(f), "x");
        }
    }
    std::vector<HANDLE> threads;
    for (Lister& l : listers) {
        threads.push_back(CreateThread(nullptr, 0, listRepeatedly, &l, 0, nullptr));
    }
    waitAndClose(threads);
    EXPECT_EQ(wrong, 0);
}

TEST(PlatformThreads, LockAndInterlockedCountersLoseNoUpdate) {
    Counters counters;
    waitAndClose(startThreads(THREADS, countRounds, &counters));
    EXPECT_EQ(counters.guarded, long(THREADS) * ROUNDS);
    EXPECT_EQ(counters.incremented, THREADS * ROUNDS);
    EXPECT_EQ(counters.added, 3 * THREADS * ROUNDS);
    // The two return conventions: the new value, and the value before the addition.
    LONG volatile v = 41;
    EXPECT_EQ(InterlockedIncrement(&v), 42);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 8), 42);
    EXPECT_EQ(v, 50);
}

TEST(PlatformThreads, ConditionVariableHandsEveryValueOverOnce) {
    Handover q;
    InitializeSRWLock(&q.lock);  // the run-time initialisers work as the static ones do
    InitializeConditionVariable(&q.changed);
    // Set before the consumers start, or they could see 0 and leave.
    q.producersLeft = 3;
    std::vector<HANDLE> consumers = startThreads(3, consume, &q);
    std::vector<HANDLE> producers = startThreads(3, produce, &q);
    waitAndClose(producers);
    waitAndClose(consumers);
    // 2000 * 2001 / 2 = 2001000 for each producer, 6003000 for three. A value lost or taken twice
    // shifts the sum.
    long perProducer = long(VALUES_PER_PRODUCER) * (VALUES_PER_PRODUCER + 1) / 2;
    EXPECT_EQ(q.taken, 3 * perProducer);
}

TEST(PlatformThreads, LastErrorBelongsToEachThread) {
    test::TempDir dir;
    ErrorRace race;
    race.missingPath = dir / "missing";
    // A code that no worker sets, so it survives only if their failures stay out of this thread.
    SetLastError(ERROR_DISK_FULL);
    waitAndClose(startThreads(THREADS, failAndCheck, &race));
    EXPECT_EQ(race.wrong, 0);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(PlatformThreads, WaitsOnlyForeverAndAThreadMayOutliveItsHandle) {
    Counters counters;
    HANDLE h = CreateThread(nullptr, 0, countRounds, &counters, 0, nullptr);
    ASSERT_NE(h, nullptr);
    // A timeout other than INFINITE is refused, whether or not the thread has ended. The refusal
    // leaves the handle usable, as the next wait shows.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
    // Closed while it runs: the thread goes on, detached, and finishes its work.
    Counters detached;
    // With the handle closed there is nothing to wait on, so the loop below polls `added` through
    // an addition of 0, which reads it atomically.
    h = CreateThread(nullptr, 0, countRounds, &detached, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    while (InterlockedExchangeAdd(&detached.added, 0) != 3 * ROUNDS) sched_yield();
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
