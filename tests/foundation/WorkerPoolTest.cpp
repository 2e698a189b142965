#include "foundation/WorkerPool.h"

#include "fixtures/RedisServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Tasks that wait until the test lets them go.
class THeldTasks {
public:
    std::function<void()> Task()
    {
        return [this] {
            std::unique_lock lock(FMutex);
            ++FStarted;
            FChanged.wait(lock, [this] { return FReleased; });
            ++FDone;
        };
    }
    void Release()
    {
        std::lock_guard lock(FMutex);
        FReleased = true;
        FChanged.notify_all();
    }
    int Started()
    {
        std::lock_guard lock(FMutex);
        return FStarted;
    }
    int Done()
    {
        std::lock_guard lock(FMutex);
        return FDone;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FReleased = false;
    int FStarted = 0;
    int FDone = 0;
};

// A burst of slow tasks queues for a bounded number of workers, every task is run, and the workers
// above the floor end once there is nothing to do.
TEST(WorkerPoolTest, ABurstIsQueuedForBoundedWorkersThatShrinkWhenIdle)
{
    TWorkerPool pool({4, 1, 50ms});
    THeldTasks held;
    for (int i = 0; i < 300; ++i)
        pool.Run(held.Task());
    ASSERT_TRUE(WaitUntil([&] { return held.Started() == 4; }));
    EXPECT_EQ(pool.ThreadCount(), 4u);

    held.Release();
    pool.WaitIdle();
    EXPECT_EQ(held.Done(), 300);
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 1; }));
}

// A long task has a thread of its own: it neither waits behind queued work nor takes a worker from it.
TEST(WorkerPoolTest, ALongTaskRunsWhileEveryWorkerIsBusy)
{
    TWorkerPool pool({2, 0, 50ms});
    THeldTasks held;
    for (int i = 0; i < 10; ++i)
        pool.Run(held.Task());
    std::atomic<bool> longRan{false};
    pool.RunLong([&] { longRan = true; });
    EXPECT_TRUE(WaitUntil([&] { return longRan.load(); }));
    held.Release();
    pool.WaitIdle();
    EXPECT_EQ(held.Done(), 10);
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 0; }));
}

// Under a thread limit a task is never dropped unseen: a worker that exists takes it in its turn,
// and with none at all the caller is told and can run it itself.
TEST(WorkerPoolTest, AThreadThatCannotBeStartedLosesNoTask)
{
    std::atomic<int> allowed{1};
    TWorkerPool pool({4, 0, 50ms}, [&](std::function<void()> ABody) {
        if (allowed-- <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(ABody));
    });
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        pool.Run([&] { ++ran; });
    pool.WaitIdle();
    EXPECT_EQ(ran, 20);
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 0; }));  // the one worker has gone idle

    EXPECT_THROW(pool.Run([&] { ++ran; }), std::system_error);
    EXPECT_THROW(pool.RunLong([&] { ++ran; }), std::system_error);
    pool.WaitIdle();  // nothing was left queued without a worker
    EXPECT_EQ(ran, 20);
}

}  // namespace
}  // namespace korvel
