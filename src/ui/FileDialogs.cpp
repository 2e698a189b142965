/*
 * Builds and runs the program's file dialogs. It also holds one pending answer which, while it is
 * set, the next ChooseFile returns instead of showing a dialog.
 */
#include "ui/FileDialogs.h"

#include <QFileDialog>

#include <utility>

namespace korvel::ui {
namespace {

std::optional<QString>& NextChoice()
{
    // A function-local static keeps the pending answer between SetNextFileChoice and ChooseFile.
    static std::optional<QString> next;
    return next;
}

}  // namespace

void SetNextFileChoice(std::optional<QString> AAnswer)
{
    NextChoice() = std::move(AAnswer);
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* AParent, const TFileChoice& AChoice)
{
    auto dialog = std::make_unique<QFileDialog>(AParent, AChoice.Title, QString(), AChoice.Filter);
    dialog->setAcceptMode(AChoice.MustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(AChoice.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!AChoice.DefaultSuffix.isEmpty())
        dialog->setDefaultSuffix(AChoice.DefaultSuffix);
    return dialog;
}

QString ChooseFile(QWidget* AParent, const TFileChoice& AChoice)
{
    // The exchange clears the pending answer as it reads it, so the answer serves one call only. A
    // set but empty string is returned as it stands and reads as a cancel.
    if (auto next = std::exchange(NextChoice(), std::nullopt))
        return *next;
    const auto dialog = MakeFileDialog(AParent, AChoice);
    // A rejected dialog, or one with no selected file, gives "".
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

}  // namespace korvel::ui
