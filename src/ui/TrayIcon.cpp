/*
 * Builds the tray icon and its menu, and turns "Відкрити" and clicks on the icon into
 * ShowRequested and ToggleRequested. The mode, clean-certificates and unload actions are exposed
 * for the owner to connect.
 */
#include "ui/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace korvel::ui {

TTrayIcon::TTrayIcon(const QIcon& AIcon, const QString& ATooltip, QObject* AParent)
    : QObject(AParent), FMenu(new QMenu), FIcon(new QSystemTrayIcon(AIcon, this))
{
    FMenu->setObjectName("TrayPopup");
    FOpen = FMenu->addAction(QStringLiteral("Відкрити"));
    FMode = FMenu->addAction(QStringLiteral("Режим"));
    FCleanCertificates = FMenu->addAction(QStringLiteral("Очистити сертифікати"));
    FMenu->addSeparator();
    FUnload = FMenu->addAction(QStringLiteral("Вигрузити"));
    FIcon->setToolTip(ATooltip);
    FIcon->setContextMenu(FMenu);
    connect(FOpen, &QAction::triggered, this, &TTrayIcon::ShowRequested);
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
        // A double click always asks for the window. A single click lets the receiver show or hide
        // it.
        if (AReason == QSystemTrayIcon::DoubleClick)
            emit ShowRequested();
        else if (AReason == QSystemTrayIcon::Trigger)
            emit ToggleRequested();
    });
}

TTrayIcon::~TTrayIcon()
{
    // The icon is hidden first, so it is not left on screen holding a menu that is being deleted.
    FIcon->hide();
    delete FMenu;
}

bool TTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::Show()
{
    FIcon->show();
}

}  // namespace korvel::ui
