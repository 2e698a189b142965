#pragma once

// The process's shared pool of background tasks. Short tasks (requests) queue for a bounded number
// of workers sized to the machine, so a burst of requests costs queue entries, not threads; workers
// above a small floor end after a while without work. Tasks that live long (a subscription, the
// maintenance loop) get a thread of their own, so they never wait behind queued requests nor keep a
// worker from them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

class TWorkerPool {
public:
    struct TLimits {
        std::size_t MaxWorkers;
        std::size_t IdleFloor;  // workers that stay however long they wait
        std::chrono::milliseconds IdleLife;
    };
    static TLimits MachineLimits();
    // What the pool's threads are called (top -H, /proc/PID/task/TID/comm); at most 15 characters.
    static constexpr const char* WorkerThreadName = "korvel-worker";
    // Starts a thread; throws std::system_error when the system refuses (a seam for tests).
    using TThreadStarter = std::function<std::thread(std::function<void()> ABody)>;

    explicit TWorkerPool(TLimits ALimits = MachineLimits(), TThreadStarter AStarter = nullptr);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    static TWorkerPool& Shared();

    // Queues ATask for a worker. Throws std::system_error when no worker exists and none can be
    // started (a thread limit); the task is then not kept, and the caller decides. An exception
    // that escapes the task is swallowed: every task catches and logs its own failures at its top.
    void Run(std::function<void()> ATask);
    // Runs ATask on a thread of its own. Throws std::system_error when it cannot be started.
    void RunLong(std::function<void()> ATask);
    // Blocks until no task is queued or running.
    void WaitIdle();
    // Threads alive: workers and long tasks.
    std::size_t ThreadCount() const;
    const TLimits& Limits() const { return FLimits; }

private:
    void StartThread(std::function<void()> ABody);
    void WorkerLoop();
    void RunTask(std::function<void()>& ATask, std::unique_lock<std::mutex>& ALock);
    // Called by a thread as its last act, under the lock: it is joined by the next caller.
    void Finish();
    std::vector<std::thread> TakeFinished();

    const TLimits FLimits;
    const TThreadStarter FStarter;
    mutable std::mutex FMutex;
    std::condition_variable FWork;
    std::condition_variable FIdle;
    std::deque<std::function<void()>> FQueue;
    std::map<std::thread::id, std::thread> FThreads;
    std::vector<std::thread::id> FFinished;
    std::size_t FWorkers = 0;  // worker threads alive
    std::size_t FWaiting = 0;  // workers waiting for work
    std::size_t FRunning = 0;  // tasks being run, short and long
    bool FStopping = false;
};

}  // namespace korvel
