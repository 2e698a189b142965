#include "ui/ProgramEntry.h"

#include "foundation/SingleInstance.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"
#include "ui/QtUserInterface.h"

#include <string>
#include <vector>

namespace korvel::ui {

int RunProgram(QApplication& AApplication)
{
    AApplication.setApplicationName(QStringLiteral("Korvel"));
    AApplication.setWindowIcon(ProgramIcon());
    // The program lives in the tray while its window is hidden.
    AApplication.setQuitOnLastWindowClosed(false);
    if (!CheckSingleInstance(ProgramInstanceName())) {
        ShowInformation(nullptr, QStringLiteral("Програма вже запущена"));
        return 1;
    }
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype index = 1; index < all.size(); ++index)
        arguments.push_back(all[index].toStdString());
    TMainFrm window(std::move(arguments));
    window.ShowAtStart();
    return QApplication::exec();
}

}  // namespace korvel::ui
