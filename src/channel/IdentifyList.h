#pragma once

// Identifications the server has not acknowledged yet: key serial number -> message key of its
// IDENTIFY, at most one per serial. Every access is under one lock.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class TIdentifyList {
public:
    // Replaces any pending identification of ASN.
    void Put(const std::string& ASN, const std::string& AKey);
    // Waits for a re-send of ASN under way, so that what the caller publishes next comes after it.
    void Remove(const std::string& ASN);
    // Runs APublish only while ASN is still pending with AKey, and keeps Remove waiting until it
    // is done: a re-sent IDENTIFY never follows the DEACTIVATE of its key.
    bool PublishIfPending(const std::string& ASN, const std::string& AKey, const std::function<void()>& APublish);
    // Removes every entry with this message key, compared exactly.
    void Acknowledge(const std::string& AKey);
    std::optional<std::string> Find(const std::string& ASN) const;
    // A copy to walk without the lock (the walk signs and publishes).
    std::vector<std::pair<std::string, std::string>> Snapshot() const;
    void Clear();

private:
    std::mutex FPublishing;  // taken before FMutex, never after it
    mutable std::mutex FMutex;
    std::map<std::string, std::string> FEntries;
};

}  // namespace korvel
