/*
 * Builds each key's address from the service base URL and sends it through ServiceSend or
 * ServiceGet; deletion passes true and activation and deactivation pass false. Synchronisation
 * fetches the list first, then, under the key-list lock, marks each listed registry row active or
 * inactive and adds or drops its entry among the active keys.
 */
#include "app/HttpServiceClient.h"

#include "app/KeyListLock.h"
#include "app/KeyRegistry.h"
#include "app/ServiceTransport.h"
#include "foundation/Log.h"
#include "foundation/Param.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace korvel {

THttpServiceClient::THttpServiceClient(IUserInterface& AUserInterface) : FUserInterface(AUserInterface)
{
}

std::string THttpServiceClient::BaseUrl()
{
    std::string url = TParam::GetServiceUrl();
    // An empty URL becomes "/" alone, and a URL already ending in "/" is left as it is, so an
    // appended serial does not get a second slash.
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

bool THttpServiceClient::ActivateKey(const std::string& ASN, std::string& AAnswer)
{
    return ServiceSend(false, BaseUrl() + ASN, AAnswer);
}

bool THttpServiceClient::DeactivateKey(const std::string& ASN, std::string& AAnswer)
{
    return ServiceSend(false, BaseUrl() + ASN + "?isDeactivate=true", AAnswer);
}

bool THttpServiceClient::DeleteKey(const std::string& ASN, std::string& AAnswer)
{
    return ServiceSend(true, BaseUrl() + ASN, AAnswer);
}

void THttpServiceClient::SyncStateWithService()
{
    std::string answer;
    if (!ServiceGet(BaseUrl(), answer)) {
        FUserInterface.ShowMessage("Служба. Не вдалося отримати список ключів: " + answer);
        return;
    }
    // Parsing with exceptions off yields a discarded value on malformed text, which fails
    // is_array, so bad JSON raises the runtime_error carrying the first 200 characters of the
    // answer.
    const auto list = nlohmann::json::parse(answer, nullptr, false);
    if (!list.is_array())
        throw std::runtime_error("Служба. Невірний список ключів: " + answer.substr(0, 200));
    const TKeyListLock lock(FUserInterface);
    std::size_t position = 0;
    for (const auto& element : list) {
        ++position;
        if (!element.is_object())
            continue;
        const auto serial = element.find("SN");
        // A missing or non-string SN gives "", and a missing or non-boolean ACTIVE counts as
        // inactive; ApplyListedKey then ignores the empty serial.
        const std::string sn = serial != element.end() && serial->is_string() ? serial->get<std::string>() : "";
        const auto active = element.find("ACTIVE");
        ApplyListedKey(sn, active != element.end() && active->is_boolean() && active->get<bool>());
        FUserInterface.ProcessPendingEvents();
        TLog::Log("Синхронізовано (" + sn + "): " + std::to_string(position));
    }
}

void THttpServiceClient::ApplyListedKey(const std::string& ASN, bool AActive)
{
    // Nothing changes before Attach, for an entry without a serial, or for a serial the registry
    // has no row for.
    if (FRegistry == nullptr || ASN.empty())
        return;
    const auto row = FRegistry->FindRow(ASN);
    if (!row)
        return;
    FRegistry->SetState(*row, AActive ? 1 : 0);
    // The registry's own spelling of the serial names the key here.
    const std::string serial = FRegistry->Row(*row).SN;
    if (AActive && !FRegistry->Keys().Contains(serial))
        FRegistry->Keys().Add(serial, nullptr);
    else if (!AActive && FRegistry->Keys().Contains(serial))
        FRegistry->Keys().Remove(serial);
}

}  // namespace korvel
