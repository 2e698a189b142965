// korvel: the desktop program.

#include "foundation/CoreDumps.h"
#include "foundation/ProcessInfo.h"
#include "ui/ProgramEntry.h"
#include "ui/XServerDpi.h"

#include <QApplication>

#include <cstring>
#include <iostream>

// Only a single "--version" or "--help" argument is answered here; any other list, such as
// AUTO_HIDE, goes on to the application.
int main(int argc, char* argv[])
{
    korvel::TurnOffCoreDumps();
    // Answered before the application starts, so they need no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "korvel " << korvel::GetAppVersion() << '\n';
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << "usage: korvel [AUTO_HIDE]\n"
                     "       korvel --version | --help\n"
                     "AUTO_HIDE starts with only the tray icon.\n";
        return 0;
    }
    // Must come before QApplication is constructed, since it changes the environment that Qt reads
    // at that point.
    korvel::ui::FollowXServerDpi();
    QApplication application(argc, argv);
    // RunProgram's result becomes the exit status.
    return korvel::ui::RunProgram(application);
}
