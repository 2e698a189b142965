#pragma once

// The user, played from a script: records everything the core shows or asks, in order, and answers
// from queues (a missing answer is No, a cancelled input box, a cancelled dialog).

#include "app/UserInterface.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

class ScriptedUserInterface : public IUserInterface {
public:
    // What the dialog does with the key before "Ок"; nothing stands for "Скасувати".
    using DialogAnswer = std::optional<std::function<void(TPrivateKey&)>>;

    void ShowMessage(const std::string& AText) override { Seen.push_back("message: " + AText); }
    bool AskYesNo(const std::string& AText) override
    {
        Seen.push_back("question: " + AText);
        return Take(YesNo, false);
    }
    bool AskOkCancel(const std::string& AText) override
    {
        Seen.push_back("ok/cancel: " + AText);
        return Take(YesNo, false);
    }
    std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) override
    {
        Seen.push_back("input: " + ACaption + " / " + APrompt);
        return Take(Inputs, std::optional<std::string>()).value_or(ADefault);
    }
    bool EditKeySettings(TPrivateKey& AKey, const std::string& ASN) override
    {
        Seen.push_back("dialog: " + ASN);
        DialogKeys.push_back(AKey);
        const DialogAnswer answer = Take(Dialogs, DialogAnswer());
        if (!answer)
            return false;
        (*answer)(AKey);
        return true;
    }
    void ProcessPendingEvents() override { ++PendingEventsProcessed; }
    void SetKeyListEnabled(bool AEnabled) override
    {
        KeyListEnabled = AEnabled;
        ++KeyListSwitches;
    }
    void SetWindowEnabled(bool AEnabled) override
    {
        WindowEnabled = AEnabled;
        ++WindowSwitches;
    }

    // Everything shown or asked, "message: ", "question: ", "ok/cancel: ", "input: " or "dialog: " + the text.
    std::vector<std::string> Seen;
    // The key each dialog was opened with.
    std::vector<TPrivateKey> DialogKeys;
    std::deque<bool> YesNo;
    std::deque<std::optional<std::string>> Inputs;
    std::deque<DialogAnswer> Dialogs;
    int PendingEventsProcessed = 0;
    bool KeyListEnabled = true;
    int KeyListSwitches = 0;
    bool WindowEnabled = true;
    int WindowSwitches = 0;

private:
    template <typename T> static T Take(std::deque<T>& AQueue, T ADefault)
    {
        if (AQueue.empty())
            return ADefault;
        T answer = std::move(AQueue.front());
        AQueue.pop_front();
        return answer;
    }
};

}  // namespace korvel::test
