#pragma once

// What the key commands ask of the companion service when the program is its client. Each call
// gives false with the service's answer when the service refuses; a service that cannot be reached
// raises, which ends the command that asked.

#include <string>

namespace korvel {

class TKeyRegistry;

class IServiceClient {
public:
    virtual ~IServiceClient() = default;

    // The registry whose rows the synchronisation corrects, once the program has made it.
    virtual void Attach(TKeyRegistry& /*ARegistry*/) {}

    virtual bool ActivateKey(const std::string& ASN, std::string& AAnswer) = 0;
    virtual bool DeactivateKey(const std::string& ASN, std::string& AAnswer) = 0;
    virtual bool DeleteKey(const std::string& ASN, std::string& AAnswer) = 0;
    // Reads which keys the service holds active and corrects the registry and the active keys.
    virtual void SyncStateWithService() = 0;
};

// Stands in until a client of the real service is wired: every request is refused with a logged reason.
class TNoServiceClient : public IServiceClient {
public:
    bool ActivateKey(const std::string& ASN, std::string& AAnswer) override;
    bool DeactivateKey(const std::string& ASN, std::string& AAnswer) override;
    bool DeleteKey(const std::string& ASN, std::string& AAnswer) override;
    void SyncStateWithService() override;
};

}  // namespace korvel
