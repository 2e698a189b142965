#pragma once

// The main window: a thin owner that wires the program's core to what the user sees. It starts the
// core in the start-up order, shows the key grid over the registry, the log panes and the status
// bar, drives the core's timers, and answers the tray, the menus and the buttons with the core's
// commands. Closing hides it to the tray; only "Вигрузити" ends the program.

#include "app/HttpServiceClient.h"
#include "app/ProgramCore.h"
#include "ui/QtUserInterface.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace korvel::ui {

class TKeyGridModel;
class TKeyGridView;
class TLogPane;
class TTrayIcon;

class TMainFrm : public QMainWindow {
    Q_OBJECT

public:
    // AArguments: the command line after the program's name.
    explicit TMainFrm(std::vector<std::string> AArguments, QWidget* AParent = nullptr);
    ~TMainFrm() override;

    // Shows the window, or only the tray icon when the program starts hidden.
    void ShowAtStart();
    void ShowMainWindow();
    void HideToTray();
    // Hides a window the user sees, else shows it.
    void ToggleMainWindow();
    // Ends the program: the window really closes, then the core shuts down.
    void UnloadProgram();

    TProgramCore& Core() { return *FCore; }
    TKeyGridModel& GridModel() const { return *FModel; }
    TKeyGridView& Grid() const { return *FGrid; }
    TLogPane& LogPane() const { return *FLog; }
    TLogPane& ServiceLogPane() const { return *FLogService; }
    TTrayIcon& Tray() const { return *FTray; }
    QLabel* StatusPanel(int AIndex) const { return FStatus[AIndex]; }
    QLabel* UpdateLink() const { return FNewVersion; }
    QMenu* LogMenu() const { return FLogMenu; }
    bool TrayUsable() const { return FTrayUsable; }
    QTimer* LoadKeysTimer() const { return FLoadKeysTimer; }
    QTimer* ClearLogTimer() const { return FClearLogTimer; }

    // Menu items and buttons by their names ("pLogMode", "btnAdd", ...), for the program's tests.
    QAction* Action(const QString& AName) const;
    QAbstractButton* Button(const QString& AName) const;

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void BuildWidgets();
    QWidget* BuildButtonRow();
    void BuildMenus();
    void ConnectTray();
    void ConnectStopRequests();
    void ApplyModeToWidgets();
    void StartTimers();
    void ShowStatusBar(const TStatusBarTexts& ATexts);

    void OnLoadKeysTick();
    void FinishLoadKeysTick(bool AServerReachable);
    void RunKeyCommand(void (TKeyCommands::*ACommand)());
    void RunServiceCommand(void (TServiceCommands::*ACommand)());
    void OnShowRequestTick();
    void ConnectSelfUpdate();
    void CheckNewInst();
    // Runs AStep once no command is running, as a command itself (the self-update's restart, the
    // manual check's questions; a command lets events run).
    void RunWhenIdle(std::function<void()> AStep);
    void OnClearLogTick();

    void ToggleServiceLog();
    void SaveLog();
    void ExportGrid();
    void OpenUpdateSchedule();
    void ToggleAutoUpdate(bool AChecked);
    void ToggleAutoRun(bool AChecked);
    void ToggleInternetCheck(bool AChecked);
    void OpenDocs(const QString& APath);

    std::shared_ptr<TLogWindowLines> FLogLines;
    TQtUserInterface FUser;
    // Asked only in the service-client mode; the core decides.
    THttpServiceClient FService{FUser};
    std::unique_ptr<TProgramCore> FCore;

    TKeyGridModel* FModel = nullptr;
    TKeyGridView* FGrid = nullptr;
    TLogPane* FLog = nullptr;
    TLogPane* FLogService = nullptr;
    QLabel* FNewVersion = nullptr;
    QLabel* FStatus[3] = {};
    QMenu* FLogMenu = nullptr;
    TTrayIcon* FTray = nullptr;
    QTimer* FLoadKeysTimer = nullptr;
    QTimer* FMsgTimer = nullptr;
    QTimer* FClearLogTimer = nullptr;
    bool FLogModeService = false;
    bool FTrayUsable = false;
    bool FClosing = false;
    bool FBusy = false;  // loading keys or running a key command
};

}  // namespace korvel::ui
