#pragma once

// The program's entry: one instance per user, then the window until "Вигрузити".

#include <QApplication>

namespace korvel::ui {

// Runs the program in AApplication with its command line; gives the exit code. A second start by
// the same user says "Програма вже запущена" and ends without a window.
int RunProgram(QApplication& AApplication);

}  // namespace korvel::ui
