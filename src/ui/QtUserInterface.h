#pragma once

// The core's user-interface port in Qt: message boxes, questions and the input box over the main
// window, and the key settings dialog.

#include "app/UserInterface.h"

#include <QPointer>
#include <QWidget>

namespace korvel::ui {

class TQtUserInterface : public IUserInterface {
public:
    // AParent: the window the boxes are centred on and modal to; may change (SetParent).
    explicit TQtUserInterface(QWidget* AParent = nullptr) : FParent(AParent) {}
    void SetParent(QWidget* AParent) { FParent = AParent; }
    // The key list that service commands disable while they work.
    void SetKeyList(QWidget* AKeyList) { FKeyList = AKeyList; }

    void ShowMessage(const std::string& AText) override;
    bool AskYesNo(const std::string& AText) override;
    bool AskOkCancel(const std::string& AText) override;
    std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) override;
    bool EditKeySettings(TPrivateKey& AKey, const std::string& ASN) override;
    void ProcessPendingEvents() override;
    void SetKeyListEnabled(bool AEnabled) override;
    void SetWindowEnabled(bool AEnabled) override;

private:
    QPointer<QWidget> FParent;
    QPointer<QWidget> FKeyList;
};

// The program's boxes, each with the title "Korvel" and Ukrainian buttons.
void ShowInformation(QWidget* AParent, const QString& AText);
bool AskQuestion(QWidget* AParent, const QString& AText);
bool AskConfirmation(QWidget* AParent, const QString& AText);
void ShowError(QWidget* AParent, const QString& AText);

}  // namespace korvel::ui
