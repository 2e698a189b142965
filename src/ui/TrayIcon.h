#pragma once

// The notification-area icon with its menu: "Відкрити", "Режим", "Очистити сертифікати", and after
// a separator "Вигрузити". A double click asks for the window; a single left click shows or hides it,
// as tray icons do on Linux desktops.

#include <QObject>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace korvel::ui {

class TTrayIcon : public QObject {
    Q_OBJECT

public:
    TTrayIcon(const QIcon& AIcon, const QString& ATooltip, QObject* AParent = nullptr);
    ~TTrayIcon() override;

    // Whether a tray host is there to show the icon.
    static bool Available();
    void Show();

    QMenu* Menu() const { return FMenu; }
    QAction* OpenAction() const { return FOpen; }
    QAction* ModeAction() const { return FMode; }
    QAction* CleanCertificatesAction() const { return FCleanCertificates; }
    QAction* UnloadAction() const { return FUnload; }
    QSystemTrayIcon* Icon() const { return FIcon; }

signals:
    void ShowRequested();
    void ToggleRequested();

private:
    QMenu* FMenu;
    QSystemTrayIcon* FIcon;
    QAction* FOpen;
    QAction* FMode;
    QAction* FCleanCertificates;
    QAction* FUnload;
};

}  // namespace korvel::ui
