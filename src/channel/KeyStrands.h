#pragma once

// Requests for many keys on the worker pool: those of one key run one after another, in the order
// they arrived, on one worker at a time; different keys run at once. A key signs one request at a
// time anyway, so a slow or busy key queued this way holds one worker, never all of them, and its
// replies keep the order of its requests.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace korvel {

class TKeyStrands {
public:
    using TSubmit = std::function<void(std::function<void()>)>;

    // ASubmit hands a task to the pool; it may throw (no worker to be had), and the task is then
    // run on the caller's thread instead.
    explicit TKeyStrands(TSubmit ASubmit) : FSubmit(std::move(ASubmit)) {}

    void Post(const std::string& AKey, std::function<void()> ATask);
    // Keys with requests queued or running (for tests).
    std::size_t BusyKeys();

private:
    void Drain(const std::string& AKey);

    TSubmit FSubmit;
    std::mutex FMutex;
    std::map<std::string, std::deque<std::function<void()>>> FQueues;
};

}  // namespace korvel
