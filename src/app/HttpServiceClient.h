#pragma once

// The client of the companion service over its local interface (SERVICE_URL, by default
// "http://localhost:8005/key/"): activation, deactivation and deletion of one key, and the
// synchronisation of the registry's states with the keys the service holds active.

#include "app/ServiceClient.h"
#include "app/UserInterface.h"

#include <string>

namespace korvel {

class THttpServiceClient : public IServiceClient {
public:
    explicit THttpServiceClient(IUserInterface& AUserInterface);

    void Attach(TKeyRegistry& ARegistry) override { FRegistry = &ARegistry; }

    bool ActivateKey(const std::string& ASN, std::string& AAnswer) override;
    bool DeactivateKey(const std::string& ASN, std::string& AAnswer) override;
    bool DeleteKey(const std::string& ASN, std::string& AAnswer) override;
    // Shows "Служба. Не вдалося отримати список ключів: " + the answer when the service refuses;
    // raises when its answer is not a JSON array or it cannot be reached.
    void SyncStateWithService() override;

    // The interface's base address, ending in "/"; a key's address is this + its serial, as it is.
    static std::string BaseUrl();

private:
    void ApplyListedKey(const std::string& ASN, bool AActive);

    IUserInterface& FUserInterface;
    TKeyRegistry* FRegistry = nullptr;
};

}  // namespace korvel
