#include "ui/ProgramIcon.h"

#include <QtGlobal>

// The icon is compiled into this static library; its resources are registered before first use.
static void InitProgramResources()
{
    Q_INIT_RESOURCE(korvel);
}

namespace korvel::ui {

QIcon ProgramIcon()
{
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/korvel/korvel.svg"));
}

}  // namespace korvel::ui
