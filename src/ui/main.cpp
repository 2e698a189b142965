// korvel: the desktop program.

#include "ui/ProgramEntry.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    return korvel::ui::RunProgram(application);
}
