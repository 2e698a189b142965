/*
 * Starts xdg-open with the target, detached, and reports whether it started.
 */
#include "ui/ShellOpen.h"

#include <QProcess>

namespace korvel::ui {

bool ShellOpen(const QString& ATarget)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {ATarget});
}

}  // namespace korvel::ui
