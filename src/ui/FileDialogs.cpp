#include "ui/FileDialogs.h"

#include <QFileDialog>

#include <utility>

namespace korvel::ui {
namespace {

std::optional<QString>& NextChoice()
{
    static std::optional<QString> next;
    return next;
}

}  // namespace

void SetNextFileChoice(std::optional<QString> AAnswer)
{
    NextChoice() = std::move(AAnswer);
}

QString ChooseFile(QWidget* AParent, const TFileChoice& AChoice)
{
    if (auto next = std::exchange(NextChoice(), std::nullopt))
        return *next;
    QFileDialog dialog(AParent, AChoice.Title, {}, AChoice.Filter);
    dialog.setAcceptMode(AChoice.MustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(AChoice.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!AChoice.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(AChoice.DefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace korvel::ui
