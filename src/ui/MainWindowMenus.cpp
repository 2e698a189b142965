// The main window's menus and their commands: settings, links, the log panes' menu.

#include "ui/MainWindow.h"

#include "app/KeyExport.h"
#include "foundation/AutoRun.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProgramFolders.h"
#include "ui/FileDialogs.h"
#include "ui/KeyGridModel.h"
#include "ui/LogPane.h"
#include "ui/ShellOpen.h"
#include "ui/UpdateScheduleDialog.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <fstream>

namespace korvel::ui {
namespace {

// Names the action so that Action() can find it by that name, as ToggleServiceLog and
// ToggleAutoRun do below.
QAction* AddItem(QMenu* AMenu, const char* AName, const QString& ACaption)
{
    QAction* action = AMenu->addAction(ACaption);
    action->setObjectName(AName);
    return action;
}

// The action is made checkable before it is checked, because Qt ignores setChecked on an action
// that is not checkable. The starting state is set here, before the caller connects its handler,
// so loading the stored value does not run the handler.
QAction* AddCheckItem(QMenu* AMenu, const char* AName, const QString& ACaption, bool AChecked)
{
    QAction* action = AddItem(AMenu, AName, ACaption);
    action->setCheckable(true);
    action->setChecked(AChecked);
    return action;
}

// A rule of 52 dashes that frames the note appended under the service log's text.
const QString Dashes(52, QLatin1Char('-'));

}  // namespace

// The loop at the end connects to FLog and FLogService, so both panes must already exist when this
// runs. FLogMenu has no entry in the menu bar and opens only from the panes.
void TMainFrm::BuildMenus()
{
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Налаштування"));
    connect(AddItem(settings, "pUpdateSettings", QStringLiteral("Оновлення...")), &QAction::triggered, this,
            &TMainFrm::OpenUpdateSchedule);
    // The companion service's own commands; enabled as its client only.
    connect(AddItem(settings, "pRestartService", QStringLiteral("Перезавантажити службу")), &QAction::triggered, this,
            [this] { RunServiceCommand(&TServiceCommands::RestartService); });
    connect(AddItem(settings, "pCopyKeyToService", QStringLiteral("Перенести ключі для служби")), &QAction::triggered,
            this, [this] { RunServiceCommand(&TServiceCommands::CopyKeysToService); });
    settings->addSeparator();
    // Auto-update and the internet check listen to toggled, which fires on any change of the
    // check, including one made in code.
    connect(AddCheckItem(settings, "pAutoUpdate", QStringLiteral("Автооновлення"), TParam::GetAutoUpdate()),
            &QAction::toggled, this, &TMainFrm::ToggleAutoUpdate);
    // Autorun listens to triggered, which fires only on the user's click. Because of that,
    // ToggleAutoRun can reset the check after a failure without running again.
    connect(AddCheckItem(settings, "pAutoRun", QStringLiteral("Автозапуск"), IsAutoRunSet(GetExePath())),
            &QAction::triggered, this, &TMainFrm::ToggleAutoRun);
    connect(AddCheckItem(settings, "pDisableCheckInternet", QStringLiteral("Відкл. перевірку інтернету"),
                         TParam::GetDisabledCheckInternet()),
            &QAction::toggled, this, &TMainFrm::ToggleInternetCheck);

    QMenu* links = menuBar()->addMenu(QStringLiteral("Посилання"));
    // Each link is the docs address plus a path, joined by OpenDocs.
    connect(AddItem(links, "pUpdateHistory", QStringLiteral("Історія оновлень")), &QAction::triggered, this,
            [this] { OpenDocs("/korvel-update/"); });
    connect(AddItem(links, "Korvel1", QStringLiteral("Інструкція Korvel")), &QAction::triggered, this,
            [this] { OpenDocs("/about-korvel/"); });

    FLogMenu = new QMenu(this);
    FLogMenu->setObjectName("pmLog");
    connect(AddItem(FLogMenu, "pLogMode", QStringLiteral("Лог Служби")), &QAction::triggered, this,
            &TMainFrm::ToggleServiceLog);
    connect(AddItem(FLogMenu, "pSaveLog", QStringLiteral("Зберегти")), &QAction::triggered, this, &TMainFrm::SaveLog);
    // APos arrives in the pane's own coordinates, so it is mapped to the screen before the shared
    // menu pops up under the cursor.
    for (TLogPane* pane : {FLog, FLogService})
        connect(pane, &QWidget::customContextMenuRequested, this,
                [this, pane](const QPoint& APos) { FLogMenu->popup(pane->mapToGlobal(APos)); });
}

// Flips between the program's log and the service log and shows only the chosen pane. The menu
// item's caption always names the other log, the one a click would switch to.
void TMainFrm::ToggleServiceLog()
{
    FLogModeService = !FLogModeService;
    QAction* item = Action("pLogMode");
    if (FLogModeService) {
        item->setText(QStringLiteral("Лог Korvel"));
        const QString file = QString::fromStdString(TServiceCommands::ServiceLogFileName());
        // When the service log file does not exist, the pane is shown as it stands and nothing is
        // added.
        if (QFile::exists(file)) {
            QString text;
            try {
                // A read error is logged and leaves text empty. The footer with the file's path is
                // still appended.
                text = QString::fromStdString(ReadUtf8File(file.toStdString()));
            } catch (const std::exception& error) {
                TLog::Log(error.what());
            }
            // Each switch into service mode reads the file again and appends it, followed by a
            // footer that says the text is a snapshot.
            for (const QString& line : {text, Dashes, QStringLiteral("Файл лога:") + file,
                                        QStringLiteral("Увага. Дані лога автоматично НЕ оновлюються"), Dashes})
                FLogService->appendPlainText(line);
        }
    } else {
        item->setText(QStringLiteral("Лог служби"));
    }
    FLog->setVisible(!FLogModeService);
    FLogService->setVisible(FLogModeService);
}

// An empty name means the user cancelled the chooser, and nothing is written.
void TMainFrm::SaveLog()
{
    const QString file = ChooseFile(this, {QStringLiteral("Шлях для збереження лога"),
                                           QStringLiteral("Log (*.log);;Txt (*.txt)"), QStringLiteral("log")});
    if (file.isEmpty())
        return;
    // The pane's pending lines are taken before FLogLines is read, so the two are read in that
    // order.
    FLog->TakePendingLines();
    // Binary mode writes the "\r\n" below byte for byte, and trunc replaces any existing file.
    std::ofstream out(file.toStdString(), std::ios::binary | std::ios::trunc);
    out << FLogLines->Text();
    // The trailing line break is written only after non-empty text, so an empty log gives an empty
    // file.
    if (!FLogLines->Text().empty())
        out << "\r\n";
    out.close();
    // The state is checked after close, so a failure to open, write or flush reaches the error
    // box.
    if (!out) {
        ShowError(this, QStringLiteral("Не вдалося записати файл ") + file);
        return;
    }
    // After the file is saved, the user may open it in the desktop's program for that type.
    if (AskQuestion(this, QStringLiteral("Відкрити файл (") + file + QStringLiteral(")?")))
        ShellOpen(file);
}

void TMainFrm::ExportGrid()
{
    const QString file =
        ChooseFile(this, {QStringLiteral("Шлях для збереження XLS"), QStringLiteral("Xls (*.xls)"), QString()});
    if (file.isEmpty())
        return;
    try {
        // Any exception from building or writing the export is shown in an error box, and the grid
        // is left as it was.
        ExportKeysToXlsx(FModel->Rows(), ExportFileName(file.toStdString()));
    } catch (const std::exception& error) {
        ShowError(this, QString::fromStdString(error.what()));
    }
}

void TMainFrm::OpenUpdateSchedule()
{
    // The dialog is modal and stores its own settings when OK is pressed, so nothing is read back
    // here.
    TSettingUpdateFrm dialog(this);
    dialog.exec();
}

void TMainFrm::ToggleAutoUpdate(bool AChecked)
{
    try {
        TParam::SetAutoUpdate(AChecked);
    } catch (const std::exception& error) {
        ShowError(this, QString::fromStdString(error.what()));
    }
}

void TMainFrm::ToggleAutoRun(bool AChecked)
{
    try {
        SetAutoRun(GetExePath(), AChecked);
    } catch (const std::exception& error) {
        // On failure the check goes back to the state before the click, so it matches the
        // unchanged autorun setting. setChecked does not emit triggered, so this does not call the
        // method again.
        Action("pAutoRun")->setChecked(!AChecked);
        ShowError(this, QString::fromStdString(error.what()));
    }
}

void TMainFrm::ToggleInternetCheck(bool AChecked)
{
    try {
        TParam::SetDisabledCheckInternet(AChecked);
    } catch (const std::exception& error) {
        ShowError(this, QString::fromStdString(error.what()));
    }
}

void TMainFrm::OpenDocs(const QString& APath)
{
    QString base = QString::fromStdString(TParam::GetDocsUrl());
    // Each path given starts with '/', so trailing slashes are removed from the base. For example,
    // a base of "x/" with "/about-korvel/" gives "x/about-korvel/", not "x//about-korvel/".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // A failure to start the opener is only logged. The user sees no box.
    if (!ShellOpen(base + APath))
        TLog::Log("xdg-open: " + (base + APath).toStdString());
}

}  // namespace korvel::ui
