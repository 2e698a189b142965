#pragma once

// The service's keys as its local interface acts on them: the machine-wide key store, read afresh
// for every request (the users who manage the service's keys write it meanwhile), and the active
// keys that answer the server. One request acts at a time.

#include "app/KeyStore.h"
#include "channel/ActiveKeys.h"
#include "service/ServiceRouter.h"

#include <memory>
#include <mutex>
#include <optional>

namespace korvel {

class TKeyRegistry;

class TServiceKeys : public IServiceKeys {
public:
    TServiceKeys(const TKeyStore& AStore, std::shared_ptr<TActiveKeys> AKeys);

    TServiceResponse ListKeys() override;
    // From the store record with its saved password; 200 also when the key is active already.
    TServiceResponse Activate(const std::string& ASN) override;
    // 200 also when the key was not active.
    TServiceResponse Deactivate(const std::string& ASN) override;
    // Deactivated when active, and its store entry removed.
    TServiceResponse Forget(const std::string& ASN) override;

private:
    // The serial as the store spells it (found regardless of case), nothing when the store has none.
    std::optional<std::string> StoredSerial(TKeyRegistry& ARegistry, const std::string& ASN) const;

    // The serial of the active key ASN names (found regardless of case), nothing when none is active.
    std::optional<std::string> HeldSerial(const std::string& ASN) const;

    const TKeyStore& FStore;
    std::shared_ptr<TActiveKeys> FKeys;
    std::mutex FLock;
};

}  // namespace korvel
