#pragma once

// The program's fonts: Tahoma where it is installed, otherwise the closest sans-serif at hand, so
// that Cyrillic renders and captions keep about the widths they were laid out for.

#include <QFont>
#include <QString>

namespace korvel::ui {

// The family used in place of Tahoma.
QString TahomaFamily();
// The windows' font (Tahoma 8 point).
QFont WindowFont();
// The key grid's font (Tahoma 13 pixels).
QFont GridFont();

}  // namespace korvel::ui
