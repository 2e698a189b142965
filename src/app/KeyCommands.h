#pragma once

// The commands of the key list: add, edit, delete, activate and deactivate a key, the code word in
// front of editing and deleting, the activation procedure they share, the activation of keys at
// start and the deactivation of all keys at the end. They ask and tell the user through the
// user-interface port, and drive the companion service instead of a signer when the program is
// its client.

#include "app/KeyProof.h"
#include "app/KeyRegistry.h"
#include "app/PasswordHandover.h"
#include "app/ServiceClient.h"
#include "app/UserInterface.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class TKeyCommands {
public:
    // AOnCountsChanged: called after a command that may change the counts of keys and active keys.
    TKeyCommands(TKeyRegistry& ARegistry, IUserInterface& AUserInterface, IServiceClient& AService,
                 std::function<void()> AOnCountsChanged);

    // The buttons. A failure that escapes a command (the key store cannot be written, say) is shown to the user.
    void AddKey();         // "+"
    void EditKey();        // "..."
    void DeleteKey();      // "-"
    void ActivateKey();    // "Активація"
    void DeactivateKey();  // "Деактивація"

    // True when no code word is set or the user typed it.
    bool CheckCodeWord();
    // The shared driver: the settings dialog unless its rule skips it, load and test, save the record.
    void ConnectKey(const std::string& ASN, TPrivateKey APrivateKey, bool ACheckOnly, bool ASaveRecord,
                    bool AUnattended);
    // The key settings dialog on a copy of APrivateKey; true, with the edited copy, on confirmation.
    bool EditKeySettings(TPrivateKey& APrivateKey, const std::string& ASN);
    // Loads and tests the key and, unless ACheckOnly, makes it active. ASN: the serial it must have,
    // "" for any; on success the key's serial with ACertificate filled.
    bool ActivateKey(const TPrivateKey& APrivateKey, bool ACheckOnly, std::string& ASN,
                     TKeyCertificateData& ACertificate);
    // The same for a key already loaded and tested (ProveKey).
    bool ActivateProvenKey(TKeyProof AProof, bool ACheckOnly, std::string& ASN, TKeyCertificateData& ACertificate);
    void DeactivateKey(const std::string& ASN);
    // Every active key deactivated. A client of the service only forgets its own marks: the service
    // keeps its keys active when the window goes.
    void DeactivateAllKeys();

    // After the store has been read: activates the rows with a saved password and auto-start, and
    // those AHandover has a password for, in the list's order. Key files and cloud keys with a
    // password are loaded and tested ahead, side by side; a key that asks for its settings or sits
    // on a device is loaded in its turn. A failure of one key is logged as
    // "LoadKey(" + SN + "): " + reason and the walk goes on. Stops early on UnloadRequested.
    void ActivateAtStartup(const THandoverList& AHandover);

private:
    // A row the start activates, with the settings its signer gets.
    struct TStartupKey {
        std::size_t Row = 0;
        std::string SN;
        TPrivateKey Key;
        bool Aside = false;  // loaded and tested ahead, beside other keys
    };
    std::vector<TStartupKey> StartupKeys(const THandoverList& AHandover) const;
    // Where AKey's row is now; nothing when it has gone.
    std::optional<std::size_t> RowOf(const TStartupKey& AKey) const;

    void Report(const std::function<void()>& ACommand);
    void EditCurrentKey();
    void DeleteCurrentKey();
    // False, having told the user, when there is no row to act on.
    bool HaveRows();
    void CountsChanged();

    TKeyRegistry& FRegistry;
    IUserInterface& FUserInterface;
    IServiceClient& FService;
    std::function<void()> FOnCountsChanged;
};

}  // namespace korvel
