#pragma once

// The configured keys: an ordered list of key records with a current row, kept in the key store
// entry by entry. Views follow it through an observer (rows inserted, changed, removed); the
// commands act on the current row. Runs on one thread (the window's, or a tool's main thread).
//
// STATE is derived whenever a row is read: in stand-alone mode it is 1 exactly while the key is
// among the active keys; as a client of the service it is the value last assigned.

#include "app/KeyRecord.h"
#include "app/KeyStore.h"
#include "channel/ActiveKeys.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class IKeyRegistryObserver {
public:
    virtual ~IKeyRegistryObserver() = default;
    virtual void RowInserted(std::size_t ARow) = 0;
    virtual void RowChanged(std::size_t ARow) = 0;
    virtual void RowRemoved(std::size_t ARow) = 0;
    virtual void CurrentRowChanged(std::optional<std::size_t> ARow) = 0;
};

// What an activation tells of the key's certificate, for SaveKeyRecord.
struct TKeyCertificateData {
    std::string Serial;
    std::string FullName;
    std::string OrgName;
    std::string Drfo;
    std::string Edrpou;
    TDateTime EndTime = 0;
};

class TKeyRegistry {
public:
    TKeyRegistry(const TKeyStore& AStore, std::shared_ptr<TActiveKeys> AKeys, bool AServiceClient);

    // At most one; null to stop observing.
    void SetObserver(IKeyRegistryObserver* AObserver) { FObserver = AObserver; }

    bool ServiceClient() const { return FServiceClient; }
    const TKeyStore& Store() const { return FStore; }
    TActiveKeys& Keys() const { return *FKeys; }

    // Appends one row per entry of the store, in file order, until UnloadRequested. An entry that
    // is not a JSON object logs "Невірні дані: " + its value; any other error in an entry logs
    // "LoadKey(" + name + "): " + reason. Either way the entry is skipped and left in the file.
    void ReadKeyStore();

    std::size_t Count() const { return FRows.size(); }
    bool Empty() const { return FRows.empty(); }
    // Row ARow as a view reads it, with STATE derived.
    TKeyRecord Row(std::size_t ARow) const;
    // The row of ASN (serials compared without regard to case), nothing when there is none.
    std::optional<std::size_t> FindRow(const std::string& ASN) const;

    std::optional<std::size_t> CurrentIndex() const { return FCurrent; }
    // The current row as read; raises when the registry is empty.
    TKeyRecord Current() const;
    void SetCurrent(std::size_t ARow);
    void First();

    // Inserts a new row (AIsNew, which becomes current) or overwrites the current one with what an
    // activation gave, then writes its store entry. Raises when the store cannot be written.
    void SaveKeyRecord(bool AIsNew, const TPrivateKey& APrivateKey, const TKeyCertificateData& ACertificate);
    // Writes the current row's store entry as it stands.
    void WriteCurrentToStore() const;
    // The current row in store form.
    TKeyJson RecordToJson() const;
    // The current row's settings for a signer; APassword, when not empty, wins over a stored one.
    TPrivateKey RecordToPrivateKey(const std::string& APassword) const;

    // Removes the current row; the next one (or else the new last one) becomes current.
    void DeleteCurrent();
    // Client of the service: assigns STATE, which is not derived there.
    void SetState(std::size_t ARow, std::int32_t AState);
    // Tells views that ASN's rows may show another state.
    void StateMayHaveChanged(const std::string& ASN);

private:
    void Append(TKeyRecord ARecord);
    void NotifyCurrent();

    const TKeyStore& FStore;
    std::shared_ptr<TActiveKeys> FKeys;
    bool FServiceClient;
    std::vector<TKeyRecord> FRows;
    std::optional<std::size_t> FCurrent;
    IKeyRegistryObserver* FObserver = nullptr;
};

}  // namespace korvel
