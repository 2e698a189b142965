#include "ui/ProgramEntry.h"

#include "foundation/ProcessTransport.h"
#include "foundation/SingleInstance.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"
#include "ui/QtTranslations.h"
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
    const TQtTranslations translations;
    if (!CheckSingleInstance(ProgramInstanceName())) {
        // The running window comes up first, so the user sees where the program already is.
        SendShowRequest();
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
