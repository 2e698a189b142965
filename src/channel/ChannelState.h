#pragma once

// The server channel's process-wide state. The settings and events are written once at start,
// before any channel task runs, and only read afterwards.

#include "channel/ArrivalQueue.h"
#include "channel/IdentifyList.h"
#include "channel/RecentArrivals.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

// AData is handed over, not copied: a request's data can be large.
using TOnMessage =
    std::function<void(const std::string& AChannel, const std::string& ASN, const std::string& ATypeMsg,
                       const std::string& AKey, std::string AData, bool AIncludeTimeStamp, std::int64_t ASignType)>;
using TOnIdentifyMsg = std::function<void(const std::string& ASN, const std::string& AKey)>;

struct TChannelState {
    std::string FClientId;
    bool FTestMode = false;
    TOnMessage OnMessage;
    TOnIdentifyMsg OnIdentifyMsg;
    TIdentifyList FIdentifyList;
    std::atomic<std::int64_t> FGeneration{0};
    // The newest generation whose subscription the server has confirmed: a superseded subscription
    // goes on until its successor is in place, so nothing published in between is lost.
    std::atomic<std::int64_t> FLiveGeneration{-1};
    // The generation whose subscription ended with an error, for the maintenance loop to start again.
    std::atomic<std::int64_t> FLostGeneration{-1};
    // Between the first lost subscription and the next confirmed one: one log line per outage.
    std::atomic<bool> FOutage{false};
    // Set when a subscription is back after an outage: pending identifications go out at once.
    std::atomic<bool> FReIdentifyNow{false};
    TRecentArrivals FArrivals;
    TArrivalQueue FQueue;
};

TChannelState& ChannelState();

}  // namespace korvel
