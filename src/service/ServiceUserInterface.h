#pragma once

// The service has nobody to ask: what the core would show goes to the log, every question is
// answered No and every dialog is cancelled.

#include "app/UserInterface.h"

namespace korvel {

class TServiceUserInterface : public IUserInterface {
public:
    void ShowMessage(const std::string& AText) override;
    bool AskYesNo(const std::string& AText) override;
    std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) override;
    bool EditKeySettings(TPrivateKey& AKey, const std::string& ASN) override;
    void ProcessPendingEvents() override {}
};

}  // namespace korvel
