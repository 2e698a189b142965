#include "foundation/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace korvel {
namespace {

// Threads that have ended, joined when the holder goes out of scope (after the pool's lock, and also
// when the caller is left by an exception).
struct TEndedThreads {
    std::vector<std::thread> Threads;
    ~TEndedThreads()
    {
        for (std::thread& thread : Threads)
            if (thread.joinable())
                thread.join();
    }
};

}  // namespace

TWorkerPool::TLimits TWorkerPool::MachineLimits()
{
    // Signing waits on devices and servers as much as it computes: a few workers per core.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return {std::max<std::size_t>(8, 4 * cores), 2, std::chrono::seconds(5)};
}

TWorkerPool::TWorkerPool(TLimits ALimits, TThreadStarter AStarter) : FLimits(ALimits), FStarter(std::move(AStarter))
{
}

TWorkerPool::~TWorkerPool()
{
    TEndedThreads all;  // joined last, once every worker has been woken
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
        for (auto& [id, thread] : FThreads)
            all.Threads.push_back(std::move(thread));
        FThreads.clear();
    }
    FWork.notify_all();
}

TWorkerPool& TWorkerPool::Shared()
{
    static TWorkerPool pool;
    return pool;
}

void TWorkerPool::StartThread(std::function<void()> ABody)
{
    // Named so that an operator's top -H or a debugger tells the program's work from its libraries'.
    auto named = [body = std::move(ABody)]() mutable {
        pthread_setname_np(pthread_self(), WorkerThreadName);
        body();
    };
    // Throws std::system_error under a thread limit.
    std::thread thread = FStarter ? FStarter(std::move(named)) : std::thread(std::move(named));
    const std::thread::id id = thread.get_id();
    FThreads.emplace(id, std::move(thread));
}

void TWorkerPool::Run(std::function<void()> ATask)
{
    TEndedThreads finished;
    {
        std::lock_guard lock(FMutex);
        finished.Threads = TakeFinished();
        FQueue.push_back(std::move(ATask));
        if (FWaiting >= FQueue.size()) {
            FWork.notify_one();
        } else if (FWorkers < FLimits.MaxWorkers) {
            try {
                StartThread([this] { WorkerLoop(); });
                ++FWorkers;
            } catch (const std::system_error&) {
                // A worker that exists takes the task in its turn; with none, nothing ever would.
                if (FWorkers == 0) {
                    FQueue.pop_back();
                    throw;
                }
            }
        }
    }
}

void TWorkerPool::RunLong(std::function<void()> ATask)
{
    TEndedThreads finished;
    {
        std::lock_guard lock(FMutex);
        finished.Threads = TakeFinished();
        StartThread([this, task = std::move(ATask)]() mutable {
            std::unique_lock lock(FMutex);
            RunTask(task, lock);
            Finish();
        });
        ++FRunning;  // counted from now, so WaitIdle never misses a task that has not begun yet
    }
}

void TWorkerPool::WaitIdle()
{
    TEndedThreads finished;
    {
        std::unique_lock lock(FMutex);
        FIdle.wait(lock, [this] { return FQueue.empty() && FRunning == 0; });
        finished.Threads = TakeFinished();
    }
}

std::size_t TWorkerPool::ThreadCount() const
{
    std::lock_guard lock(FMutex);
    return FThreads.size() - FFinished.size();
}

void TWorkerPool::RunTask(std::function<void()>& ATask, std::unique_lock<std::mutex>& ALock)
{
    ALock.unlock();
    try {
        ATask();
    } catch (...) {
    }
    ATask = nullptr;
    ALock.lock();
    --FRunning;
    if (FQueue.empty() && FRunning == 0)
        FIdle.notify_all();
}

void TWorkerPool::WorkerLoop()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        ++FWaiting;
        const bool woken = FWork.wait_for(lock, FLimits.IdleLife, [this] { return FStopping || !FQueue.empty(); });
        --FWaiting;
        if (FQueue.empty()) {
            if (FStopping || (!woken && FWorkers > FLimits.IdleFloor)) {
                --FWorkers;
                Finish();
                return;
            }
            continue;
        }
        std::function<void()> task = std::move(FQueue.front());
        FQueue.pop_front();
        ++FRunning;
        RunTask(task, lock);
    }
}

void TWorkerPool::Finish()
{
    if (!FStopping)
        FFinished.push_back(std::this_thread::get_id());
}

std::vector<std::thread> TWorkerPool::TakeFinished()
{
    std::vector<std::thread> finished;
    for (const std::thread::id id : FFinished) {
        const auto entry = FThreads.find(id);
        if (entry != FThreads.end()) {
            finished.push_back(std::move(entry->second));
            FThreads.erase(entry);
        }
    }
    FFinished.clear();
    return finished;
}

}  // namespace korvel
