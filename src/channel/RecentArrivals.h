#pragma once

// While a renewed subscription overlaps the one it replaces, the server's messages reach both: the
// ones published between the successor's SUBSCRIBE and the old one's UNSUBSCRIBE, which are the
// last the old subscription reads and the first the successor reads, in the same order. The first
// subscription to read such a message works it; the other lets it pass. Messages are known by their
// envelope's key, exactly. What is claimed while subscriptions overlap is held until the overlap is
// over: when only one subscription is left and it reads a key nobody claimed, it has read past
// every message the others could share with it. A message that arrives twice on one subscription,
// or when no other runs, is the server's own repetition and is worked each time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvel {

class TRecentArrivals {
public:
    // A subscription of AGeneration starts reading, or has stopped for good.
    void Started(std::int64_t AGeneration);
    void Ended(std::int64_t AGeneration);
    // True when the message with AKey is to be worked by the subscription of AGeneration.
    bool Claim(const std::string& AKey, std::int64_t AGeneration);
    void Clear();

    // Keys held now (for tests).
    std::size_t Held();

private:
    std::mutex FMutex;
    std::map<std::int64_t, int> FRunning;
    std::unordered_map<std::string, std::int64_t> FClaims;
};

}  // namespace korvel
