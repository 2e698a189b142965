/*
 * Shows every message box modally over a parent, with the fixed title "Korvel" (or "Помилка" for
 * errors) and captions set by hand on each button. TQtUserInterface implements the core's port by
 * converting the core's UTF-8 strings to QString and handing them to these boxes, the input dialog
 * or the key settings dialog. Its parent and key list are QPointers, so if either widget is
 * destroyed, the boxes open without a parent and the key-list call does nothing.
 */
#include "ui/QtUserInterface.h"

#include "ui/KeySettingsDialog.h"

#include <QApplication>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace korvel::ui {
namespace {

const QString BoxTitle = QStringLiteral("Korvel");

QString FromUtf8(const std::string& AText)
{
    return QString::fromStdString(AText);
}

}  // namespace

void ShowInformation(QWidget* AParent, const QString& AText)
{
    QMessageBox box(QMessageBox::Information, BoxTitle, AText, QMessageBox::Ok, AParent);
    // Captions are set on each button, so the words do not depend on which Qt translations are
    // installed.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

bool AskQuestion(QWidget* AParent, const QString& AText)
{
    QMessageBox box(QMessageBox::Question, BoxTitle, AText, QMessageBox::Yes | QMessageBox::No, AParent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Так"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Ні"));
    // Enter answers Yes. Any other way of closing the box counts as No.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool AskConfirmation(QWidget* AParent, const QString& AText)
{
    QMessageBox box(QMessageBox::Question, BoxTitle, AText, QMessageBox::Ok | QMessageBox::Cancel, AParent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Скасувати"));
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

void ShowError(QWidget* AParent, const QString& AText)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Помилка"), AText, QMessageBox::Ok, AParent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

void TQtUserInterface::ShowMessage(const std::string& AText)
{
    ShowInformation(FParent, FromUtf8(AText));
}

bool TQtUserInterface::AskYesNo(const std::string& AText)
{
    return AskQuestion(FParent, FromUtf8(AText));
}

bool TQtUserInterface::AskOkCancel(const std::string& AText)
{
    return AskConfirmation(FParent, FromUtf8(AText));
}

std::string TQtUserInterface::InputBox(const std::string& ACaption, const std::string& APrompt,
                                       const std::string& ADefault)
{
    QInputDialog dialog(FParent);
    dialog.setWindowTitle(FromUtf8(ACaption));
    dialog.setLabelText(FromUtf8(APrompt));
    dialog.setTextValue(FromUtf8(ADefault));
    dialog.setTextEchoMode(QLineEdit::Normal);  // shown as typed
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Скасувати"));
    // A cancelled dialog returns ADefault, so the caller cannot tell a cancel from accepting the
    // default unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return ADefault;
    return dialog.textValue().toStdString();
}

bool TQtUserInterface::EditKeySettings(TPrivateKey& AKey, const std::string& ASN)
{
    TKeySettingFrm dialog(FParent);
    // The serial number is added to the title in parentheses only when one is given.
    if (!ASN.empty())
        dialog.setWindowTitle(dialog.windowTitle() + " (" + FromUtf8(ASN) + ")");
    dialog.SetPrivateKey(AKey);
    // AKey is overwritten only on OK. On cancel it stays exactly as passed in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    AKey = dialog.PrivateKey();
    return true;
}

void TQtUserInterface::ProcessPendingEvents()
{
    // Lets queued events, such as repaints and clicks, run while a core command holds the thread.
    QApplication::processEvents();
}

void TQtUserInterface::SetKeyListEnabled(bool AEnabled)
{
    if (FKeyList)
        FKeyList->setEnabled(AEnabled);
}

void TQtUserInterface::SetWindowEnabled(bool AEnabled)
{
    // The window's content and menus, not the window itself: the boxes shown over it meanwhile are
    // its children and must stay usable.
    auto* window = qobject_cast<QMainWindow*>(FParent.data());
    // With no main window as the parent, the whole parent widget is toggled instead, and nothing
    // happens when there is no parent.
    if (window == nullptr) {
        if (FParent)
            FParent->setEnabled(AEnabled);
        return;
    }
    if (QWidget* content = window->centralWidget())
        content->setEnabled(AEnabled);
    window->menuBar()->setEnabled(AEnabled);
}

}  // namespace korvel::ui
