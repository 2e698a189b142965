/*
 * Checks TKeyStrands, which runs tasks posted under a key through the executor callback given to
 * its constructor. The first test feeds it a TWorkerPool and shows that one key's tasks run one at
 * a time and in posting order while other keys go on beside it. The second gives it an executor
 * that throws, so the task runs on the posting thread. Both end with BusyKeys() back at zero.
 */
#include "channel/KeyStrands.h"

#include "foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// A slow key with many requests keeps one worker; the other keys' requests run beside it, and each
// key's requests run one at a time in the order they came.
TEST(KeyStrands, OneKeyHoldsOneWorkerAndKeepsItsOrder)
{
    TWorkerPool pool({4, 1, 1000ms});
    TKeyStrands strands([&](std::function<void()> ATask) { pool.Run(std::move(ATask)); });
    std::mutex mutex;
    std::map<std::string, std::vector<int>> done;
    std::map<std::string, int> running;
    int mostRunningOfOneKey = 0;
    auto request = [&](const std::string& AKey, int AIndex, std::chrono::milliseconds ATakes) {
        // The task copies the key, index and duration because the outer lambda's parameters are
        // gone by the time a worker runs it; only the shared maps and counter are taken by
        // reference, and only under mutex.
        return [&, AKey, AIndex, ATakes] {
            {
                std::lock_guard lock(mutex);
                // running holds this key's tasks now in flight; two at once would lift the maximum
                // to 2.
                mostRunningOfOneKey = std::max(mostRunningOfOneKey, ++running[AKey]);
            }
            std::this_thread::sleep_for(ATakes);
            std::lock_guard lock(mutex);
            --running[AKey];
            done[AKey].push_back(AIndex);
        };
    };

    for (int i = 0; i < 20; ++i)
        strands.Post("SLOW", request("SLOW", i, 20ms));
    for (int i = 0; i < 5; ++i)
        for (const char* key : {"A", "B", "C"})
            strands.Post(key, request(key, i, 1ms));
    // Twenty 20 ms SLOW tasks need about 400 ms in a row, while the fifteen 1 ms tasks finish far
    // sooner, so the spin records how many SLOW ones were done when A, B and C completed.
    const auto start = std::chrono::steady_clock::now();
    std::size_t slowDoneMeanwhile = 0;
    while (true) {
        std::lock_guard lock(mutex);
        if (done["A"].size() == 5 && done["B"].size() == 5 && done["C"].size() == 5) {
            slowDoneMeanwhile = done["SLOW"].size();
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_LT(slowDoneMeanwhile, 20u) << "the other keys did not wait for the slow one";
    pool.WaitIdle();

    EXPECT_EQ(mostRunningOfOneKey, 1);
    for (const auto& [key, indexes] : done)
        for (std::size_t i = 0; i < indexes.size(); ++i)
            EXPECT_EQ(indexes[i], static_cast<int>(i)) << key;
    EXPECT_EQ(done["SLOW"].size(), 20u);
    EXPECT_EQ(strands.BusyKeys(), 0u);
}

TEST(KeyStrands, WithoutAWorkerTheRequestRunsOnTheCallersThread)
{
    TKeyStrands strands([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    strands.Post("K", [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(strands.BusyKeys(), 0u);
}

}  // namespace
}  // namespace korvel
