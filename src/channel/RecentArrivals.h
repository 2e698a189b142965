#pragma once

// While a renewed subscription overlaps the one it replaces, the server's messages reach both.
// The first subscription to read a message works it; the other one, of another generation, lets
// it pass. A message that arrives twice on one subscription is the server's own repetition and is
// worked each time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvel {

class TRecentArrivals {
public:
    using TClock = std::chrono::steady_clock;

    // True when AText is to be worked by the subscription of AGeneration.
    bool Claim(const std::string& AText, std::int64_t AGeneration, TClock::time_point ANow = TClock::now());
    void Clear();

    // An overlap lasts about one read time-out; what is older than this cannot arrive again.
    static constexpr std::chrono::seconds Memory{30};
    static constexpr std::size_t MaxEntries = 4096;

private:
    struct TEntry {
        std::size_t Hash;
        std::size_t Size;
        std::int64_t Generation;
        TClock::time_point At;
    };

    void Forget();

    std::mutex FMutex;
    std::deque<TEntry> FEntries;
    // How many entries carry each hash: the entries are searched only for a hash seen before.
    std::unordered_map<std::size_t, std::size_t> FHashes;
};

}  // namespace korvel
