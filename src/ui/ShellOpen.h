#pragma once

// Opens a file or a link with the desktop's associated program (xdg-open), without waiting for it.

#include <QString>

namespace korvel::ui {

// False when the opener could not be started.
bool ShellOpen(const QString& ATarget);

}  // namespace korvel::ui
