#pragma once

// The user of korvelctl: what the program would ask in a dialog comes from the command's options, what it would
// show in a message box goes to standard error and is kept, so the command can tell a refusal from success.

#include "app/UserInterface.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::cli {

class TCommandLineUserInterface : public IUserInterface {
public:
    // The settings the key settings dialog "gives"; without them the dialog counts as cancelled.
    void SetKeySettings(TPrivateKey AKey) { FKeySettings = std::move(AKey); }
    // The code word typed in the input box; without it the box counts as cancelled.
    void SetCodeWord(std::string ACodeWord) { FCodeWord = std::move(ACodeWord); }
    // The answer to every question; without it the question is asked on the terminal.
    void SetAnswer(bool AYes) { FAnswer = AYes; }

    void ShowMessage(const std::string& AText) override;
    bool AskYesNo(const std::string& AText) override;
    std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) override;
    bool EditKeySettings(TPrivateKey& AKey, const std::string& ASN) override;
    void ProcessPendingEvents() override {}

    // Every message shown so far.
    const std::vector<std::string>& Messages() const { return FMessages; }

private:
    std::optional<TPrivateKey> FKeySettings;
    std::optional<std::string> FCodeWord;
    std::optional<bool> FAnswer;
    std::vector<std::string> FMessages;
};

}  // namespace korvel::cli
