#pragma once

// The last good status answer of each signer certificate, shared by every key with that
// certificate, so that signatures ask the OCSP server again only once the answer has aged.

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::signlib {

// An answer without a next update is taken as current for this long.
constexpr std::time_t GoodStatusLifetimeSeconds = 5 * 60;

struct TGoodStatus {
    std::time_t Received = 0;
    std::optional<std::time_t> NextUpdate;
    std::vector<unsigned char> Response = {};  // the BasicOCSPResponse that said so
};

// Current until its next update, or for GoodStatusLifetimeSeconds after it came when it names
// none; never when the clock stands before its arrival (the clock was set back).
bool GoodStatusCurrent(const TGoodStatus& AStatus, std::time_t ANow);

struct TCertificateStatusEntry {
    // Held while the server is asked, so that signers of one certificate ask once between them.
    std::mutex Lock;
    std::optional<TGoodStatus> LastGood;
};

class TCertificateStatusCache {
public:
    // The entry of a certificate (AId: its digest), made at the first request.
    std::shared_ptr<TCertificateStatusEntry> EntryFor(const std::string& AId);
    void Clear();

private:
    std::mutex FLock;
    std::map<std::string, std::shared_ptr<TCertificateStatusEntry>> FEntries;
};

// The library's one cache.
TCertificateStatusCache& CertificateStatusCache();

}  // namespace korvel::signlib
