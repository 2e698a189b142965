#pragma once

// The one way the core asks and tells the user anything. The window implements it with dialogs and
// message boxes; a headless program answers from its options; tests answer from a script.

#include "signing/PrivateKey.h"

#include <string>

namespace korvel {

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // An information message with one OK button.
    virtual void ShowMessage(const std::string& AText) = 0;
    // A confirmation with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& AText) = 0;
    // A confirmation with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string& AText) { return AskYesNo(AText); }
    // A text typed in, shown as typed; ADefault when the user cancels.
    virtual std::string InputBox(const std::string& ACaption, const std::string& APrompt,
                                 const std::string& ADefault) = 0;
    // The key settings dialog on AKey, captioned for the key ASN ("" for a new key). True, with
    // AKey edited, when the user confirms; false, with AKey untouched, when the user cancels.
    virtual bool EditKeySettings(TPrivateKey& AKey, const std::string& ASN) = 0;
    // Lets the user interface catch up between long steps (one key loaded after another).
    virtual void ProcessPendingEvents() = 0;
    // The key list taken out of the user's hands while the core walks it (the companion service's
    // synchronisation and re-activation), and given back; nothing to do where there is no list.
    virtual void SetKeyListEnabled(bool /*AEnabled*/) {}
    // The whole window out of the user's hands while a command of its own waits (the manual update
    // check), and given back; the boxes the command shows stay usable.
    virtual void SetWindowEnabled(bool /*AEnabled*/) {}
};

}  // namespace korvel
