#pragma once

// The program's file choosers. Tests put the next answer in place of the user (a name, or "" for
// cancelling) instead of driving a platform dialog.

#include <QString>
#include <QWidget>

#include <optional>

namespace korvel::ui {

struct TFileChoice {
    QString Title;
    QString Filter;          // "Log (*.log);;Txt (*.txt)"
    QString DefaultSuffix;   // added to a name typed without one; "" for none
    bool MustExist = false;  // an open dialog for an existing file, else a save dialog
};

// The chosen file's path, "" when the user cancels.
QString ChooseFile(QWidget* AParent, const TFileChoice& AChoice);

// The answer of the next ChooseFile, once, instead of a dialog.
void SetNextFileChoice(std::optional<QString> AAnswer);

}  // namespace korvel::ui
