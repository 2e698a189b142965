#include "ui/MainWindow.h"

#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"
#include "ui/BusyGuard.h"
#include "ui/KeyGridModel.h"
#include "ui/KeyGridView.h"
#include "ui/LogPane.h"
#include "ui/ProgramIcon.h"
#include "ui/QtText.h"
#include "ui/StopSignalNotifier.h"
#include "ui/TrayIcon.h"
#include "ui/UiFonts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvel::ui {
namespace {

// The window's designed client area, and the least it may shrink to.
constexpr QSize ClientSize{784, 483};
constexpr QSize MinimumClientSize{750, 400};

}  // namespace

TMainFrm::TMainFrm(std::vector<std::string> AArguments, QWidget* AParent)
    : QMainWindow(AParent), FLogLines(std::make_shared<TLogWindowLines>()), FUser(this)
{
    setObjectName("MainFrm");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());

    // The log pane exists before the core starts, so that the first line of the start reaches it.
    FLog = new TLogPane(FLogLines);
    FLog->setObjectName("mLog");
    FCore = std::make_unique<TProgramCore>(FUser, FService, std::move(AArguments), FLogLines);
    FCore->Create();

    BuildWidgets();
    BuildMenus();
    ApplyModeToWidgets();

    FTray = new TTrayIcon(ProgramIcon(), windowTitle(), this);
    ConnectTray();
    ConnectStopRequests();
    FTrayUsable = TTrayIcon::Available();
    FTray->Show();
    if (!FTrayUsable)
        TLog::Log("Область сповіщень недоступна: закрите вікно згортається, а не ховається");

    FCore->SetOnStatusBar([this](const TStatusBarTexts& ATexts) { ShowStatusBar(ATexts); });
    ShowStatusBar(FCore->UpdateStatusBar());
    StartTimers();
    ConnectSelfUpdate();
    FLog->TakePendingLines();
}

TMainFrm::~TMainFrm()
{
    FLoadKeysTimer->stop();
    FMsgTimer->stop();
    FClearLogTimer->stop();
    FCore->SetOnStatusBar({});
    // Keys deactivated, the library finalised, the channel's loops ended, while the view still exists.
    FCore->Destroy();
    delete FModel;
    FModel = nullptr;
}

void TMainFrm::BuildWidgets()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);

    FNewVersion = new QLabel(QStringLiteral("<a href=\"#\">Перевірити оновлення</a>"), central);
    FNewVersion->setObjectName("lbNewVersion");
    FNewVersion->setCursor(Qt::PointingHandCursor);
    FNewVersion->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    FNewVersion->setVisible(FCore->UpdateLinkVisible());
    layout->addWidget(FNewVersion, 0, Qt::AlignRight);

    FModel = new TKeyGridModel(FCore->Registry());
    FGrid = new TKeyGridView(*FModel, FCore->Registry(), central);
    // Disabled until the keys of the start have been loaded.
    FGrid->setEnabled(false);
    FUser.SetKeyList(FGrid);
    connect(FGrid->ExportAction(), &QAction::triggered, this, &TMainFrm::ExportGrid);
    layout->addWidget(FGrid, 3);
    layout->addWidget(BuildButtonRow());

    FLogService = new TLogPane(nullptr, central);
    FLogService->setObjectName("mLogService");
    FLogService->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: rgb(230, 230, 230); }"));
    FLogService->hide();
    FLog->setParent(central);
    for (TLogPane* pane : {FLog, FLogService}) {
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        layout->addWidget(pane, 2);
    }
    setCentralWidget(central);

    for (int panel = 0; panel < 3; ++panel) {
        FStatus[panel] = new QLabel(this);
        FStatus[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel + 1));
    }
    FStatus[0]->setFixedWidth(150);
    FStatus[1]->setFixedWidth(150);
    FStatus[2]->setMinimumWidth(50);
    statusBar()->setObjectName("StatusBar1");
    statusBar()->addWidget(FStatus[0]);
    statusBar()->addWidget(FStatus[1]);
    statusBar()->addWidget(FStatus[2], 1);
    statusBar()->setSizeGripEnabled(false);

    const int frame = menuBar()->sizeHint().height();
    setMinimumSize(MinimumClientSize + QSize(0, frame));
    resize(ClientSize + QSize(0, frame));
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget* TMainFrm::BuildButtonRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addButton = [&](const QString& AName, const QString& ACaption, void (TKeyCommands::*ACommand)()) {
        auto* button = new QPushButton(ACaption, row);
        button->setObjectName(AName);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, ACommand] { RunKeyCommand(ACommand); });
        layout->addWidget(button);
        return button;
    };
    for (QPushButton* narrow :
         {addButton("btnAdd", "+", &TKeyCommands::AddKey), addButton("btnDel", "-", &TKeyCommands::DeleteKey),
          addButton("btnEdit", "...", &TKeyCommands::EditKey)})
        narrow->setFixedWidth(34);
    auto* sync = new QToolButton(row);
    sync->setObjectName("btnSync");
    sync->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    sync->setToolTip(QStringLiteral("Синхронізувати активність ключів із службою"));
    connect(sync, &QToolButton::clicked, this, [this] { RunServiceCommand(&TServiceCommands::SyncStateWithService); });
    layout->addWidget(sync);
    layout->addStretch(1);
    auto* reactivate = new QPushButton(QStringLiteral("*Активація"), row);
    reactivate->setObjectName("btnReActivate");
    reactivate->setToolTip(QStringLiteral("Активація неактивних ключів з дійсним терміном"));
    connect(reactivate, &QPushButton::clicked, this, [this] { RunServiceCommand(&TServiceCommands::ReActivateKeys); });
    layout->addWidget(reactivate);
    addButton("btnActivate", QStringLiteral("Активація"), &TKeyCommands::ActivateKey);
    addButton("btnDeactivate", QStringLiteral("Деактивація"), &TKeyCommands::DeactivateKey);
    return row;
}

void TMainFrm::ConnectTray()
{
    connect(FTray, &TTrayIcon::ShowRequested, this, &TMainFrm::ShowMainWindow);
    connect(FTray, &TTrayIcon::ToggleRequested, this, &TMainFrm::ToggleMainWindow);
    FTray->ModeAction()->setText(Q(FCore->ModeItemCaption()));
    connect(FTray->ModeAction(), &QAction::triggered, this, [this] { FCore->SwitchMode(); });
    connect(FTray->CleanCertificatesAction(), &QAction::triggered, this, [this] { FCore->CleanCertificates(); });
    connect(FTray->UnloadAction(), &QAction::triggered, this, &TMainFrm::UnloadProgram);
}

// A logout (the session manager's request, or SIGTERM, SIGHUP), an interrupt or a kill ends the program as
// "Вигрузити" does: every key deactivated on the server, the library finalised.
void TMainFrm::ConnectStopRequests()
{
    auto* stopSignals = new TStopSignalNotifier(this);
    connect(stopSignals, &TStopSignalNotifier::StopRequested, this, [this](int ASignal) {
        TLog::Log("Вигрузка за сигналом " + std::to_string(ASignal));
        UnloadProgram();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { UnloadProgram(); });
}

void TMainFrm::ApplyModeToWidgets()
{
    setWindowTitle(Q(FCore->WindowCaption()));
    const bool client = FCore->ServiceClient();
    for (const char* name : {"pRestartService", "pCopyKeyToService", "pLogMode"})
        Action(name)->setEnabled(client);
    Button("btnSync")->setVisible(client);
    Button("btnReActivate")->setVisible(client);
}

void TMainFrm::StartTimers()
{
    FMsgTimer = new QTimer(this);
    FMsgTimer->setInterval(TProgramCore::ShowRequestTick);
    connect(FMsgTimer, &QTimer::timeout, this, &TMainFrm::OnShowRequestTick);
    FMsgTimer->start();
    FClearLogTimer = new QTimer(this);
    FClearLogTimer->setInterval(TProgramCore::ClearLogTick);
    connect(FClearLogTimer, &QTimer::timeout, this, &TMainFrm::OnClearLogTick);
    FClearLogTimer->start();
    FLoadKeysTimer = new QTimer(this);
    FLoadKeysTimer->setInterval(TProgramCore::FirstLoadKeysTick);
    connect(FLoadKeysTimer, &QTimer::timeout, this, &TMainFrm::OnLoadKeysTick);
    FLoadKeysTimer->start();
}

void TMainFrm::ConnectSelfUpdate()
{
    // The loop's task hands the restart, and the manual check's task what it downloaded, to this
    // thread, which owns the key list and the window.
    FCore->SelfUpdate().SetHost({[this](std::function<void()> AStep) {
                                     QMetaObject::invokeMethod(
                                         this, [this, AStep = std::move(AStep)] { RunWhenIdle(AStep); },
                                         Qt::QueuedConnection);
                                 },
                                 [this] { UnloadProgram(); }});
    connect(FNewVersion, &QLabel::linkActivated, this, &TMainFrm::CheckNewInst);
    FCore->StartAutoUpdate();
}

void TMainFrm::CheckNewInst()
{
    // The download runs on the pool and the rest comes back through RunWhenIdle; a click while the
    // check runs is ignored by the check itself.
    if (FBusy)
        return;
    const TBusyGuard busy(FBusy);
    FCore->SelfUpdate().CheckNewInst();
}

void TMainFrm::RunWhenIdle(std::function<void()> AStep)
{
    if (UnloadRequested)
        return;
    if (FBusy) {
        QTimer::singleShot(1000, this, [this, AStep = std::move(AStep)] { RunWhenIdle(AStep); });
        return;
    }
    // The step may ask the user, which lets events run: no command starts meanwhile.
    const TBusyGuard busy(FBusy);
    AStep();
}

void TMainFrm::ShowAtStart()
{
    if (FCore->StartHidden() && FTrayUsable)
        return;
    if (FCore->StartHidden())
        showMinimized();
    else
        show();
}

void TMainFrm::ShowStatusBar(const TStatusBarTexts& ATexts)
{
    FStatus[0]->setText(Q(ATexts.Keys));
    FStatus[1]->setText(Q(ATexts.Threads));
    FStatus[2]->setText(Q(ATexts.SessionId));
}

void TMainFrm::OnLoadKeysTick()
{
    // One tick at a time: loading shows dialogs and lets events run between keys.
    FLoadKeysTimer->stop();
    if (!FCore->LoadKeysAsksServer()) {
        FinishLoadKeysTick(true);
        return;
    }
    // The maker's server is asked on a pool thread: the window stays responsive while it waits. The
    // core's end waits for the pool, so the answer is posted while this window still exists.
    try {
        TWorkerPool::Shared().Run([this] {
            const bool reachable = !UnloadRequested && IsServerReachable();
            QMetaObject::invokeMethod(
                this, [this, reachable] { FinishLoadKeysTick(reachable); }, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No worker could be started: asked here, as the timer always could.
        FinishLoadKeysTick(IsServerReachable());
    }
}

void TMainFrm::RunKeyCommand(void (TKeyCommands::*ACommand)())
{
    // Loading and the commands let events run between keys; a click meanwhile does not start a second one.
    if (FBusy)
        return;
    const TBusyGuard busy(FBusy);
    (FCore->Commands().*ACommand)();
}

void TMainFrm::RunServiceCommand(void (TServiceCommands::*ACommand)())
{
    if (FBusy)
        return;
    const TBusyGuard busy(FBusy);
    (FCore->ServiceCommands().*ACommand)();
}

void TMainFrm::FinishLoadKeysTick(bool AServerReachable)
{
    if (UnloadRequested)
        return;
    const auto retry = [&] {
        const TBusyGuard busy(FBusy);
        return FCore->TickLoadKeys(AServerReachable);
    }();
    if (retry) {
        FLoadKeysTimer->setInterval(*retry);
        FLoadKeysTimer->start();
        return;
    }
    FGrid->setEnabled(true);
    FGrid->Table()->setFocus();
}

void TMainFrm::OnShowRequestTick()
{
    if (FCore->TickShowRequest())
        ShowMainWindow();
}

void TMainFrm::OnClearLogTick()
{
    FLog->TakePendingLines();
    if (FCore->TickClearLog())
        FLog->clear();
}

void TMainFrm::ShowMainWindow()
{
    if (isMinimized())
        showNormal();
    else
        show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TMainFrm::HideToTray()
{
    // Without a tray host a hidden window could not be brought back: it is minimised instead.
    if (FTrayUsable)
        hide();
    else
        showMinimized();
}

void TMainFrm::ToggleMainWindow()
{
    if (isVisible() && !isMinimized())
        HideToTray();
    else
        ShowMainWindow();
}

void TMainFrm::UnloadProgram()
{
    FCore->UnloadProgram();
    close();
}

void TMainFrm::closeEvent(QCloseEvent* AEvent)
{
    if (!UnloadRequested) {
        AEvent->ignore();
        HideToTray();
        return;
    }
    FClearLogTimer->stop();
    FMsgTimer->stop();
    FCore->CloseShowRequest();
    AEvent->accept();
    if (!FClosing) {
        FClosing = true;
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    }
}

QAction* TMainFrm::Action(const QString& AName) const
{
    return findChild<QAction*>(AName);
}

QAbstractButton* TMainFrm::Button(const QString& AName) const
{
    return findChild<QAbstractButton*>(AName);
}

}  // namespace korvel::ui
