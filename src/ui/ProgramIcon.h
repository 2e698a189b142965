#pragma once

#include <QIcon>

namespace korvel::ui {

// The program's icon, for the window and the tray.
QIcon ProgramIcon();

}  // namespace korvel::ui
