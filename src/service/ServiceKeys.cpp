/*
 * Serves each key request under FLock, so only one acts at a time. Each request except Deactivate
 * reads a fresh TKeyRegistry from the store, because other users may change the store meanwhile.
 * Serials are matched against the active keys without regard to case (SameTextAscii). The store's
 * spelling is used for store operations and the active key's spelling for deactivation.
 */
#include "service/ServiceKeys.h"

#include "app/KeyActivation.h"
#include "app/KeyRegistry.h"
#include "channel/SignEvent.h"
#include "foundation/TextUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace korvel {

TServiceKeys::TServiceKeys(const TKeyStore& AStore, std::shared_ptr<TActiveKeys> AKeys)
    : FStore(AStore), FKeys(std::move(AKeys))
{
}

// FindRow then SetCurrent, in that order, is what makes Current() and RecordToPrivateKey act on
// this row afterwards; Activate depends on that side effect on ARegistry.
std::optional<std::string> TServiceKeys::StoredSerial(TKeyRegistry& ARegistry, const std::string& ASN) const
{
    const auto row = ARegistry.FindRow(ASN);
    if (!row)
        return std::nullopt;
    ARegistry.SetCurrent(*row);
    return ARegistry.Current().SN;
}

TServiceResponse TServiceKeys::ListKeys()
{
    const std::lock_guard lock(FLock);
    TKeyRegistry registry(FStore, FKeys, false);
    registry.ReadKeyStore();
    // The server is told how many keys the store holds; users change it while the service runs.
    TSignEvent::SetKeyCount(static_cast<int>(registry.Count()));
    const std::vector<std::string> active = FKeys->Serials();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t row = 0; row < registry.Count(); ++row) {
        const TKeyRecord record = registry.Row(row);
        // A record whose serial is spelled in another case than its certificate's still names the key:
        // the key is reported by its certificate's serial.
        const auto held = std::find_if(active.begin(), active.end(),
                                       [&record](const std::string& ASN) { return SameTextAscii(ASN, record.SN); });
        list.push_back({{"SN", held == active.end() ? record.SN : *held},
                        {"ACTIVE", held != active.end()},
                        {"FIO", record.FIO},
                        {"NAME_EDRPOU", record.NAME_EDRPOU},
                        {"DURATION", FormatDateDMY(record.DURATION)},
                        {"AUTO_START", record.AUTO_START},
                        {"SAVE_PASS", record.SAVE_PASS}});
    }
    // ordered_json keeps the members in the order they were pushed, so every element reads SN,
    // ACTIVE, FIO, … as written above.
    return {200, list.dump(), "application/json"};
}

TServiceResponse TServiceKeys::Activate(const std::string& ASN)
{
    const std::lock_guard lock(FLock);
    TKeyRegistry registry(FStore, FKeys, false);
    registry.ReadKeyStore();
    TSignEvent::SetKeyCount(static_cast<int>(registry.Count()));
    const auto serial = StoredSerial(registry, ASN);
    if (!serial)
        return {404, "ключ не знайдено"};
    // The check runs on the store's spelling, so a key already active under another case gives
    // 200, not a second activation.
    if (HeldSerial(*serial))
        return {200, "ключ уже активний"};
    const TKeyRecord record = registry.Current();
    // Without a saved password the service cannot unlock the key, since it has nobody to ask, so
    // 409 is returned before any activation is tried.
    if (!record.SAVE_PASS || record.PASSWORD.empty())
        return {409, "пароль ключа не збережено"};
    std::string activated = *serial;
    TCertInfoRec certificate;
    std::string reason;
    if (!ActivateKey(*FKeys, registry.RecordToPrivateKey(""), false, activated, certificate,
                     TActivationMode::StandAlone, &reason))
        return {500, reason};
    return {200, "ключ активовано"};
}

std::optional<std::string> TServiceKeys::HeldSerial(const std::string& ASN) const
{
    for (const std::string& serial : FKeys->Serials())
        if (SameTextAscii(serial, ASN))
            return serial;
    return std::nullopt;
}

TServiceResponse TServiceKeys::Deactivate(const std::string& ASN)
{
    const std::lock_guard lock(FLock);
    // Only the active keys are consulted; the store is not read, so an unknown serial still
    // answers 200.
    if (const auto held = HeldSerial(ASN))
        DeactivateKey(*FKeys, *held);
    return {200, "ключ деактивовано"};
}

TServiceResponse TServiceKeys::Forget(const std::string& ASN)
{
    const std::lock_guard lock(FLock);
    TKeyRegistry registry(FStore, FKeys, false);
    registry.ReadKeyStore();
    // The key is deactivated before its store entry goes, and the entry is removed under the
    // store's own spelling of the serial.
    if (const auto held = HeldSerial(ASN))
        DeactivateKey(*FKeys, *held);
    if (const auto stored = StoredSerial(registry, ASN))
        FStore.RemoveEntry(*stored);
    return {200, "ключ видалено"};
}

}  // namespace korvel
