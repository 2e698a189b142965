/*
 * Each button runs inside Report, which turns an escaping exception into a message; editing and
 * deleting also pass HaveRows and the code word first. ConnectKey is the shared path: the settings
 * dialog unless skipped, proof and activation through ActivateProvenKey, saving the record, and
 * for a service client a request to the service to activate an auto-start key. In service-client
 * mode the active keys hold only marks and the service is told, instead of a signer being
 * announced. At startup, eligible keys are proven ahead in parallel and then applied one by one in
 * list order.
 */
#include "app/KeyCommands.h"

#include "app/KeyActivation.h"
#include "app/ParallelKeyProofs.h"
#include "foundation/Log.h"
#include "foundation/ProcessState.h"
#include "foundation/TextUtils.h"
#include "foundation/UserRegistry.h"

#include <utility>

namespace korvel {

TKeyCommands::TKeyCommands(TKeyRegistry& ARegistry, IUserInterface& AUserInterface, IServiceClient& AService,
                           std::function<void()> AOnCountsChanged)
    : FRegistry(ARegistry), FUserInterface(AUserInterface), FService(AService),
      FOnCountsChanged(std::move(AOnCountsChanged))
{
}

bool TKeyCommands::HaveRows()
{
    if (!FRegistry.Empty())
        return true;
    FUserInterface.ShowMessage("Виберіть ключ");
    return false;
}

void TKeyCommands::CountsChanged()
{
    if (FOnCountsChanged)
        FOnCountsChanged();
}

void TKeyCommands::Report(const std::function<void()>& ACommand)
{
    try {
        ACommand();
    } catch (const std::exception& error) {
        FUserInterface.ShowMessage(error.what());
    }
}

// The first key must be addable too: with an empty list "+" goes on instead of asking for a row.
void TKeyCommands::AddKey()
{
    Report([this] {
        // Empty serial, empty key, check only and save: the dialog always shows, because
        // ACheckOnly rules out skipping it, and the key is saved without being activated.
        ConnectKey("", TPrivateKey{}, true, true, false);
        CountsChanged();
    });
}

void TKeyCommands::EditKey()
{
    Report([this] { EditCurrentKey(); });
}

void TKeyCommands::DeleteKey()
{
    Report([this] { DeleteCurrentKey(); });
}

void TKeyCommands::EditCurrentKey()
{
    if (!HaveRows())
        return;
    if (!CheckCodeWord()) {
        FUserInterface.ShowMessage("Невірне кодове слово");
        return;
    }
    const TKeyRecord row = FRegistry.Current();
    if (FRegistry.Keys().Contains(row.SN)) {
        FUserInterface.ShowMessage("Для редагування необхідно деактивувати ключ " + row.SN);
        return;
    }
    // The row's serial as ASN makes the proof reject a key whose certificate carries another
    // serial; check only, so editing does not activate the key.
    ConnectKey(row.SN, FRegistry.RecordToPrivateKey(""), true, true, false);
}

void TKeyCommands::DeleteCurrentKey()
{
    if (!HaveRows())
        return;
    if (!CheckCodeWord()) {
        FUserInterface.ShowMessage("Невірне кодове слово");
        return;
    }
    const std::string serial = FRegistry.Current().SN;
    if (!FUserInterface.AskYesNo("Ви дійсно хочете видалити ключ " + serial + "?"))
        return;
    if (FRegistry.Keys().Contains(serial))
        DeactivateKey(serial);
    if (FRegistry.ServiceClient()) {
        // A refused service deletion is only logged; the local store entry and the row are removed
        // anyway.
        if (std::string answer; !FService.DeleteKey(serial, answer))
            TLog::Log("API (SN \"" + serial + "\"): " + answer);
    }
    FRegistry.Store().RemoveEntry(serial);
    FRegistry.DeleteCurrent();
    CountsChanged();
}

void TKeyCommands::ActivateKey()
{
    Report([this] {
        if (!HaveRows())
            return;
        const TKeyRecord row = FRegistry.Current();
        // Activation also saves the record; with a saved password the dialog is skipped, since
        // ACheckOnly is false here.
        ConnectKey(row.SN, FRegistry.RecordToPrivateKey(""), false, true, false);
        CountsChanged();
    });
}

void TKeyCommands::DeactivateKey()
{
    Report([this] {
        if (!HaveRows())
            return;
        DeactivateKey(FRegistry.Current().SN);
        CountsChanged();
    });
}

bool TKeyCommands::CheckCodeWord()
{
    const std::string codeWord = GetCodeWord();
    if (codeWord.empty())
        return true;
    return FUserInterface.InputBox("Кодове слово", "Введіть кодове слово", "") == codeWord;
}

void TKeyCommands::ConnectKey(const std::string& ASN, TPrivateKey APrivateKey, bool ACheckOnly, bool ASaveRecord,
                              bool AUnattended)
{
    // Example: with pkSavePass set, a stored password and activation, the dialog is skipped; the
    // same key with ACheckOnly true or an empty password shows it. AUnattended stands in for
    // pkSavePass for startup keys with a handed-over password.
    const bool skipDialog = (APrivateKey.pkSavePass || AUnattended) && !APrivateKey.pkPassword.empty() && !ACheckOnly;
    if (!skipDialog && !EditKeySettings(APrivateKey, ASN))
        return;
    std::string serial = ASN;
    TKeyCertificateData certificate;
    if (!ActivateKey(APrivateKey, ACheckOnly, serial, certificate))
        return;
    if (ASaveRecord)
        FRegistry.SaveKeyRecord(ASN.empty(), APrivateKey, certificate);
    if (!FRegistry.ServiceClient() || !ASaveRecord)
        return;
    // The service is asked to activate only a saved record of a service client whose key keeps its
    // password, starts automatically and actually has a password.
    if (!APrivateKey.pkSavePass || !APrivateKey.pkAutoStart || APrivateKey.pkPassword.empty())
        return;
    const auto row = FRegistry.CurrentIndex();
    if (std::string answer; FService.ActivateKey(serial, answer)) {
        if (row)
            FRegistry.SetState(*row, 1);
    } else {
        FUserInterface.ShowMessage("Служба. Не вдалося активувати ключ: " + answer);
    }
}

bool TKeyCommands::EditKeySettings(TPrivateKey& APrivateKey, const std::string& ASN)
{
    // Working on a copy keeps the caller's settings untouched when the dialog is cancelled.
    TPrivateKey copy = APrivateKey;
    if (!FUserInterface.EditKeySettings(copy, Trim(ASN).empty() ? "" : ASN))
        return false;
    APrivateKey = std::move(copy);
    return true;
}

bool TKeyCommands::ActivateKey(const TPrivateKey& APrivateKey, bool ACheckOnly, std::string& ASN,
                               TKeyCertificateData& ACertificate)
{
    return ActivateProvenKey(ProveKey(APrivateKey), ACheckOnly, ASN, ACertificate);
}

bool TKeyCommands::ActivateProvenKey(TKeyProof AProof, bool ACheckOnly, std::string& ASN,
                                     TKeyCertificateData& ACertificate)
{
    TCertInfoRec info;
    const TActivationMode mode =
        FRegistry.ServiceClient() ? TActivationMode::ServiceClient : TActivationMode::StandAlone;
    if (!korvel::ActivateProvenKey(FRegistry.Keys(), std::move(AProof), ACheckOnly, ASN, info, mode))
        return false;
    ACertificate = {info.Serial,       info.SubjFullName,   info.SubjOrg,
                    info.SubjDRFOCode, info.SubjEDRPOUCode, info.CertEndTime};
    FRegistry.StateMayHaveChanged(ASN);
    return true;
}

void TKeyCommands::DeactivateKey(const std::string& ASN)
{
    if (!FRegistry.Keys().Contains(ASN))
        return;
    // For a service client the mark is removed even when the service refuses, and every row with
    // this serial is set inactive, not only the current one.
    if (FRegistry.ServiceClient()) {
        // The service is asked about the key being deactivated, whichever row is current.
        if (std::string answer; !FService.DeactivateKey(ASN, answer))
            FUserInterface.ShowMessage("Служба. Не вдалося деактивувати ключ: " + answer);
        FRegistry.Keys().Remove(ASN);
        for (std::size_t row = 0; row < FRegistry.Count(); ++row)
            if (FRegistry.Row(row).SN == ASN)
                FRegistry.SetState(row, 0);
        return;
    }
    korvel::DeactivateKey(FRegistry.Keys(), ASN);
    FRegistry.StateMayHaveChanged(ASN);
}

void TKeyCommands::DeactivateAllKeys()
{
    if (FRegistry.ServiceClient()) {
        FRegistry.Keys().TakeAll();
        return;
    }
    for (const std::string& serial : FRegistry.Keys().Serials())
        DeactivateKey(serial);
}

std::vector<TKeyCommands::TStartupKey> TKeyCommands::StartupKeys(const THandoverList& AHandover) const
{
    std::vector<TStartupKey> keys;
    for (std::size_t row = 0; row < FRegistry.Count(); ++row) {
        const TKeyRecord record = FRegistry.Row(row);
        const auto handedOver = AHandover.find(record.SN);
        const std::string password = handedOver == AHandover.end() ? "" : handedOver->second;
        // A row starts when it has both a saved password and auto-start, or a handed-over
        // password; for example, SAVE_PASS without AUTO_START and no handover is skipped.
        if (!(record.SAVE_PASS && record.AUTO_START) && password.empty())
            continue;
        TStartupKey key{row, record.SN, RecordToPrivateKey(record, password), false};
        // Only a key that needs no dialog is loaded ahead; the service holds its client's keys.
        key.Aside = !FRegistry.ServiceClient() && !key.Key.pkPassword.empty() && CanBeProvenAside(key.Key);
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::size_t> TKeyCommands::RowOf(const TStartupKey& AKey) const
{
    // The remembered index is used only if that row still holds the same serial; otherwise the
    // serial is looked up again.
    if (AKey.Row < FRegistry.Count() && FRegistry.Row(AKey.Row).SN == AKey.SN)
        return AKey.Row;
    return FRegistry.FindRow(AKey.SN);  // rows may have moved while the window handled events
}

void TKeyCommands::ActivateAtStartup(const THandoverList& AHandover)
{
    const std::vector<TStartupKey> keys = StartupKeys(AHandover);
    // Only keys marked Aside get a private key here; the other entries stay empty, which keeps the
    // indexes aligned with keys.
    std::vector<std::optional<TPrivateKey>> aside(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index)
        if (keys[index].Aside)
            aside[index] = keys[index].Key;
    TParallelKeyProofs proofs(std::move(aside));
    // It is handed to Take while a proof is awaited and is also called after each key, so the
    // window keeps processing events.
    const auto keepResponsive = [this] { FUserInterface.ProcessPendingEvents(); };
    // Announced in the order of the list, whatever order their proofs come in.
    for (std::size_t index = 0; index < keys.size() && !UnloadRequested; ++index) {
        const TStartupKey& key = keys[index];
        const auto row = RowOf(key);
        if (!row)
            continue;
        FRegistry.SetCurrent(*row);
        try {
            if (FRegistry.ServiceClient()) {
                // The service holds the key; its list corrects the marks afterwards.
                FRegistry.Keys().Add(key.SN, nullptr);
            } else if (proofs.Proves(index)) {
                std::string serial = key.SN;
                TKeyCertificateData certificate;
                // The result is ignored, because a failed activation has already been logged by
                // korvel::ActivateProvenKey.
                ActivateProvenKey(proofs.Take(index, keepResponsive), false, serial, certificate);
            } else {
                // Unattended and not saved: the dialog is skipped when the key has a password and
                // shown when it has none.
                ConnectKey(key.SN, key.Key, false, false, true);
            }
            FUserInterface.ProcessPendingEvents();
        } catch (const std::exception& error) {
            // An exception ends only this key's turn, and the loop moves on to the next key.
            TLog::Log("LoadKey(" + key.SN + "): " + error.what());
        }
    }
}

}  // namespace korvel
