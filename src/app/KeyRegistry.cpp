/*
 * Keeps the key records in memory with a current row, loads them from the key store and writes
 * single entries back. It tells one observer of every insert, change and removal and of each move
 * of the current row. Rows are handed out as copies through Row, which fills STATE from the active
 * keys unless the registry is a service client; there SetState assigns it.
 */
#include "app/KeyRegistry.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/ProcessState.h"
#include "foundation/SecretScrambler.h"
#include "foundation/TextUtils.h"

#include <stdexcept>
#include <utility>

namespace korvel {

TKeyRegistry::TKeyRegistry(const TKeyStore& AStore, std::shared_ptr<TActiveKeys> AKeys, bool AServiceClient)
    : FStore(AStore), FKeys(std::move(AKeys)), FServiceClient(AServiceClient)
{
}

void TKeyRegistry::ReadKeyStore()
{
    for (const auto& [name, value] : FStore.Entries()) {
        if (UnloadRequested)
            return;
        try {
            // With the parse flag false, bad JSON comes back as a discarded value instead of
            // raising, so it takes the "Невірні дані" branch; a raise from decoding or from
            // RecordFromJson is logged below.
            const TKeyJson object = TKeyJson::parse(Base64Decode(value), nullptr, false);
            if (!object.is_object()) {
                TLog::Log("Невірні дані: " + value);
                continue;
            }
            Append(RecordFromJson(name, object));
        } catch (const std::exception& error) {
            TLog::Log("LoadKey(" + name + "): " + error.what());
        }
    }
}

TKeyRecord TKeyRegistry::Row(std::size_t ARow) const
{
    TKeyRecord record = FRows.at(ARow);
    if (!FServiceClient)
        record.STATE = FKeys->Contains(record.SN) ? 1 : 0;
    return record;
}

std::optional<std::size_t> TKeyRegistry::FindRow(const std::string& ASN) const
{
    for (std::size_t row = 0; row < FRows.size(); ++row)
        if (SameTextAscii(FRows[row].SN, ASN))
            return row;
    return std::nullopt;
}

TKeyRecord TKeyRegistry::Current() const
{
    if (!FCurrent)
        throw std::runtime_error("Виберіть ключ");
    return Row(*FCurrent);
}

void TKeyRegistry::SetCurrent(std::size_t ARow)
{
    // Rows out of range and the row already current are ignored, so observers hear only of real
    // moves.
    if (ARow >= FRows.size() || FCurrent == ARow)
        return;
    FCurrent = ARow;
    NotifyCurrent();
}

void TKeyRegistry::First()
{
    if (!FRows.empty())
        SetCurrent(0);
}

void TKeyRegistry::SaveKeyRecord(bool AIsNew, const TPrivateKey& APrivateKey, const TKeyCertificateData& ACertificate)
{
    // An edit starts from the existing row, so fields not set below keep their values; PASSWORD,
    // for one, stays as it was when pkSavePass is off.
    TKeyRecord record = AIsNew || !FCurrent ? TKeyRecord{} : FRows[*FCurrent];
    record.SN = ACertificate.Serial;
    record.FIO = ACertificate.FullName;
    record.INN = ACertificate.Drfo;
    record.NAME_EDRPOU = ACertificate.OrgName;
    record.EDRPOU = ACertificate.Edrpou;
    record.KEY_PATH = APrivateKey.pkIsFile ? APrivateKey.pkFileName : APrivateKey.pkDeviceName;
    record.KEY_IS_FILE = APrivateKey.pkIsFile;
    record.CREATOR = APrivateKey.pkCreatorName;
    record.DURATION = ACertificate.EndTime;
    record.SAVE_PASS = APrivateKey.pkSavePass;
    record.AUTO_START = APrivateKey.pkAutoStart;
    if (APrivateKey.pkSavePass)
        record.PASSWORD = ScrambleSecret(APrivateKey.pkPassword);
    // The indexes are copied only for a device key; otherwise the row keeps its earlier ones (0
    // for a new row).
    if (!APrivateKey.pkDeviceName.empty()) {
        record.DEV_IND = APrivateKey.pkDeviceIndex;
        record.TYPE_IND = APrivateKey.pkTypeIndex;
    }
    record.UPDATE = NowDateTime();
    record.LOGIN = APrivateKey.pkLogin;
    record.TOKEN = APrivateKey.pkToken;
    if (FServiceClient)
        record.STATE = FKeys->Contains(record.SN) ? 1 : 0;

    // Append makes the new row current, so the write below stores the row just saved.
    if (AIsNew || !FCurrent) {
        Append(std::move(record));
    } else {
        FRows[*FCurrent] = std::move(record);
        if (FObserver)
            FObserver->RowChanged(*FCurrent);
    }
    WriteCurrentToStore();
}

void TKeyRegistry::WriteCurrentToStore() const
{
    // Goes through Current, so it raises when no row is current.
    const TKeyRecord record = Current();
    FStore.WriteEntry(record.SN, RecordToStoreValue(record));
}

TKeyJson TKeyRegistry::RecordToJson() const
{
    return korvel::RecordToJson(Current());
}

TPrivateKey TKeyRegistry::RecordToPrivateKey(const std::string& APassword) const
{
    return korvel::RecordToPrivateKey(Current(), APassword);
}

void TKeyRegistry::DeleteCurrent()
{
    if (!FCurrent)
        return;
    const std::size_t removed = *FCurrent;
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(removed));
    if (FObserver)
        FObserver->RowRemoved(removed);
    if (FRows.empty())
        FCurrent.reset();
    else
        FCurrent = std::min(removed, FRows.size() - 1);
    NotifyCurrent();
}

void TKeyRegistry::SetState(std::size_t ARow, std::int32_t AState)
{
    FRows.at(ARow).STATE = AState;
    if (FObserver)
        FObserver->RowChanged(ARow);
}

void TKeyRegistry::StateMayHaveChanged(const std::string& ASN)
{
    // Serials are matched exactly here, and every matching row is reported.
    for (std::size_t row = 0; row < FRows.size(); ++row)
        if (FRows[row].SN == ASN && FObserver)
            FObserver->RowChanged(row);
}

void TKeyRegistry::Append(TKeyRecord ARecord)
{
    FRows.push_back(std::move(ARecord));
    // The new row becomes current before observers hear of the insert.
    FCurrent = FRows.size() - 1;
    if (FObserver)
        FObserver->RowInserted(*FCurrent);
    NotifyCurrent();
}

void TKeyRegistry::NotifyCurrent()
{
    if (FObserver)
        FObserver->CurrentRowChanged(FCurrent);
}

}  // namespace korvel
