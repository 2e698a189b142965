#pragma once

// The program's file choosers. Tests put the next answer in place of the user (a name, or "" for
// cancelling) instead of driving a platform dialog.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QFileDialog;

namespace korvel::ui {

struct TFileChoice {
    QString Title;
    QString Filter;          // "Log (*.log);;Txt (*.txt)"
    QString DefaultSuffix;   // added to a name typed without one; "" for none
    bool MustExist = false;  // an open dialog for an existing file, else a save dialog
};

// The dialog ChooseFile runs, set up and not yet shown.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* AParent, const TFileChoice& AChoice);

// The chosen file's path, "" when the user cancels.
QString ChooseFile(QWidget* AParent, const TFileChoice& AChoice);

// The answer of the next ChooseFile, once, instead of a dialog.
void SetNextFileChoice(std::optional<QString> AAnswer);

}  // namespace korvel::ui
