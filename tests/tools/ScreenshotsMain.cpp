// korvel-screenshots: renders the program's windows to PNG files, so that they can be looked at
// without running the program.
//
//   korvel-screenshots --out DIR [--sign-library PATH]
//
// Brings up an agent's environment in a temporary folder (Redis, time stamps, the maker's web
// server, demo keys), stores three demo keys (one activated at start), opens the main window on it
// and writes: main-window.png, key-settings-file.png, key-settings-cloud.png, device-selection.png,
// update-schedule.png, tray-menu.png, message-box.png and key-file-chooser.png (the key file chooser
// over a folder of key containers); then first-start.png, the window started
// on an empty machine-wide folder (no config.ini, no keys). Run it with QT_QPA_PLATFORM=offscreen
// where no display is wanted.

#include "app/KeyRecord.h"
#include "app/KeyStore.h"
#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/DateTime.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/SecretScrambler.h"
#include "foundation/WorkerPool.h"
#include "signing/Sign.h"
#include "signing/SignState.h"
#include "ui/DeviceSelection.h"
#include "ui/FileDialogs.h"
#include "ui/KeyGridView.h"
#include "ui/KeySettingsDialog.h"
#include "ui/LogPane.h"
#include "ui/MainWindow.h"
#include "ui/QtTranslations.h"
#include "ui/TrayIcon.h"
#include "ui/UpdateScheduleDialog.h"

#include "fixtures/AgentEnvironment.h"
#include "fixtures/SoftHsmToken.h"
#include "fixtures/TempDir.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace korvel;
using namespace korvel::test;

// Processes events in slices of up to 20 ms until AMilliseconds have passed or ADone returns true;
// with no ADone it always waits the full time. It does not report which of the two ended the wait.
void Wait(int AMilliseconds, const std::function<bool()>& ADone = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < AMilliseconds && !(ADone && ADone()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Showing the widget and letting 150 ms of events run lets it lay out and paint before grab
// renders it; the image format follows the file's suffix, and a failed save throws.
void Save(QWidget& AWidget, const std::filesystem::path& AFile)
{
    AWidget.show();
    Wait(150);
    if (!AWidget.grab().save(QString::fromStdString(AFile.string())))
        throw std::runtime_error("cannot write " + AFile.string());
    std::cout << "korvel-screenshots: " << AFile.string() << std::endl;
}

void StoreKey(const AgentEnvironment& AEnvironment, std::size_t AIndex, bool AActive)
{
    // at throws out_of_range when AIndex is not below the number of demo keys.
    const DemoKey& key = AEnvironment.Keys().at(AIndex);
    TKeyRecord record;
    record.SN = key.Serial;
    record.KEY_PATH = key.File.string();
    record.KEY_IS_FILE = true;
    record.CREATOR = AEnvironment.AuthorityName();
    record.FIO = key.CommonName;
    record.NAME_EDRPOU = "ТОВ \"Демо\"";
    // Each key gets its own numbers from its index; index 1 gives EDRPOU "31234561" and INN
    // "3012345671".
    record.EDRPOU = "3" + std::to_string(1234560 + AIndex);
    record.INN = "30" + std::to_string(12345670 + AIndex);
    record.DURATION = *EncodeDateTime({2027, 12, 31});
    // Only the active key keeps its password, scrambled, and starts automatically; the other keys
    // store no password.
    record.SAVE_PASS = AActive;
    record.AUTO_START = AActive;
    if (AActive)
        record.PASSWORD = ScrambleSecret(AEnvironment.Password());
    // The record is stored under its serial, so storing a key again replaces its entry.
    TKeyStore(TKeyStore::GetKeyStoreFolder(false), false).WriteEntry(record.SN, RecordToStoreValue(record));
}

// The key file chooser over a folder holding one file of each key container and a file of another kind.
void SaveKeyFileChooser(const std::filesystem::path& AOut, const std::filesystem::path& AFolder, QWidget* AParent)
{
    std::filesystem::create_directories(AFolder);
    // Each file holds one byte, since only the names matter to the chooser.
    for (const char* name : {"Key-6.dat", "ключ.pfx", "ключ.p12", "ключ.jks", "ключ.zs2", "ключ.pk8", "нотатки.txt"})
        std::ofstream(AFolder / name) << "x";
    const auto dialog = ui::MakeFileDialog(AParent, ui::KeyFileChoice());
    dialog->setDirectory(QString::fromStdString(AFolder.string()));
    dialog->resize(640, 400);
    dialog->show();
    // Waits until the list shows at least six entries, or for three seconds; if no view named
    // listView exists, the whole three seconds pass.
    Wait(3000, [&] {
        const auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        return list && list->model() && list->model()->rowCount(list->rootIndex()) >= 6;
    });
    Save(*dialog, AOut / "key-file-chooser.png");
    dialog->hide();
}

// The window as a new installation first shows it: no config.ini, no keys, the log saying what to set.
void SaveFirstStart(const std::filesystem::path& AOut, const TempDir& AFolder)
{
    // Resets the shared state the first window left behind, so the second window starts as in a
    // fresh process, with UnloadRequested cleared again.
    TSignEvent::ResetForTests();
    TRedisChannel::ResetForTests();
    TSign::ResetForTests();
    TLog::ResetForTests();
    UnloadRequested = false;
    // first/programdata is not created, so the window finds an empty machine-wide folder.
    for (const char* sub : {"first/config", "first/log"})
        std::filesystem::create_directories(AFolder.Path() / sub);
    ::setenv("KORVEL_PROGRAMDATA", (AFolder.Folder() + "first/programdata/").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (AFolder.Folder() + "first/config/").c_str(), 1);
    ::setenv("KORVEL_LOG_DIR", (AFolder.Folder() + "first/log/").c_str(), 1);
    {
        // The window lives in this block, so it is destroyed before the worker pool is drained
        // below.
        ui::TMainFrm window({});
        window.show();
        Wait(1500);
        // The pane follows its last line; the picture shows the first, which say what to set.
        window.LogPane().TakePendingLines();
        window.LogPane().verticalScrollBar()->setValue(0);
        Save(window, AOut / "first-start.png");
        UnloadRequested = true;
    }
    // Lets the shared pool finish any work the window started before the program returns.
    TWorkerPool::Shared().WaitIdle();
}

int Run(const std::filesystem::path& AOut, const std::string& ASignLibrary)
{
    // Every folder the program uses is redirected into a temporary folder, so the run leaves no
    // config, log or key store behind; KORVEL_HANDOVER is removed so that a value from the calling
    // shell cannot reach the window.
    std::filesystem::create_directories(AOut);
    TempDir folder;
    for (const char* sub : {"programdata", "config", "log", "runtime"})
        std::filesystem::create_directories(folder.Path() / sub);
    ::setenv("KORVEL_PROGRAMDATA", (folder.Folder() + "programdata/").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder.Folder() + "config/").c_str(), 1);
    ::setenv("KORVEL_LOG_DIR", (folder.Folder() + "log/").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder.Folder() + "runtime/").c_str(), 1);
    ::unsetenv("KORVEL_HANDOVER");

    AgentEnvironment environment(folder.Path() / "environment", ASignLibrary);
    environment.MakeKeys(3);
    // Gives the program a configured PKCS#11 module with an initialised token.
    SoftHsmToken softHsm;
    softHsm.InitToken("korvel-token", "1111", "2222");
    TParam::WriteValue("PKCS11_MODULES", SoftHsmToken::ModulePath());
    // Key 0 is the active one, and keys 1 and 2 are stored without passwords.
    StoreKey(environment, 0, true);
    StoreKey(environment, 1, false);
    StoreKey(environment, 2, false);
    {
        ui::TMainFrm window({});
        window.show();
        // Waits up to 30 seconds for the keys to load; the picture is taken either way.
        Wait(30000, [&] { return window.Core().KeysLoaded(); });
        // Selects the first row so the picture shows a selection.
        window.Grid().Table()->selectRow(0);
        Save(window, AOut / "main-window.png");

        TPrivateKey fileKey;
        fileKey.pkIsFile = true;
        fileKey.pkFileName = environment.Keys()[1].File.string();
        fileKey.pkCreatorName = environment.AuthorityName();
        fileKey.pkSavePass = true;
        fileKey.pkAutoStart = true;
        // A settings dialog filled in for key 1's file, with that key's serial added to its title
        // so the picture shows which key it is.
        ui::TKeySettingFrm fileDialog(&window);
        fileDialog.setWindowTitle(fileDialog.windowTitle() + " (" +
                                  QString::fromStdString(environment.Keys()[1].Serial) + ")");
        fileDialog.SetPrivateKey(fileKey);
        Save(fileDialog, AOut / "key-settings-file.png");
        fileDialog.hide();

        // A cloud key needs a cloud-signing authority in the list.
        const std::string list = SignState().CreatorsJson();
        // Two authorities: the environment's own with an empty cloud type, and a cloud one with a
        // non-empty type that cloudKey names as its creator.
        SignState().SetCreatorsJson(
            R"([{"issuerCNs": [")" + environment.AuthorityName() +
            R"("], "cloud_type": ""}, {"issuerCNs": ["Хмарний підпис"], "cloud_type": "vchasno"}])");
        TPrivateKey cloudKey;
        cloudKey.pkCreatorName = "Хмарний підпис";
        cloudKey.pkLogin = "3012345678";
        cloudKey.pkEdrpou = "12345678";
        cloudKey.pkToken = "token-1";
        ui::TKeySettingFrm cloudDialog(&window);
        cloudDialog.SetPrivateKey(cloudKey);
        Save(cloudDialog, AOut / "key-settings-cloud.png");
        cloudDialog.hide();
        SignState().SetCreatorsJson(list);

        ui::TDeviceSelection devices(0, 0, &window);
        Save(devices, AOut / "device-selection.png");
        devices.hide();

        ui::TSettingUpdateFrm schedule(&window);
        Save(schedule, AOut / "update-schedule.png");
        schedule.hide();

        SaveKeyFileChooser(AOut, folder.Path() / "keys", &window);

        QMenu* tray = window.Tray().Menu();
        // adjustSize gives the menu its size before it is shown and grabbed.
        tray->adjustSize();
        Save(*tray, AOut / "tray-menu.png");
        tray->hide();

        // The button texts are set here directly instead of coming from a translation.
        QMessageBox box(QMessageBox::Question, "Korvel",
                        QString::fromStdString("Ви дійсно хочете видалити ключ " + environment.Keys()[1].Serial + "?"),
                        QMessageBox::Yes | QMessageBox::No, &window);
        box.button(QMessageBox::Yes)->setText("Так");
        box.button(QMessageBox::No)->setText("Ні");
        Save(box, AOut / "message-box.png");
        box.hide();

        QMessageBox update(QMessageBox::Question, "Korvel", "Доступна нова версія. Встановити?",
                           QMessageBox::Ok | QMessageBox::Cancel, &window);
        update.button(QMessageBox::Ok)->setText("OK");
        update.button(QMessageBox::Cancel)->setText("Скасувати");
        Save(update, AOut / "update-question.png");
        update.hide();
        // Set before the block ends and the window is destroyed, as is done again for the
        // first-start window.
        UnloadRequested = true;
    }
    TWorkerPool::Shared().WaitIdle();
    // The temporary folder still exists here, because folder lives until Run returns.
    SaveFirstStart(AOut, folder);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The QApplication must exist before any widget, and the translations object stays alive for
    // the whole run.
    QApplication application(argc, argv);
    const ui::TQtTranslations translations;
    std::filesystem::path out;
    std::string library;
    const QStringList arguments = QApplication::arguments();
    // Options are read in name and value pairs from index 1; unknown names are skipped, and a name
    // at the end with no value is ignored, so "--out a --x" stops after the first pair.
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == "--out")
            out = arguments[index + 1].toStdString();
        else if (arguments[index] == "--sign-library")
            library = arguments[index + 1].toStdString();
    }
    // Exits with 2 when --out is missing, and with 1 when Run throws.
    if (out.empty()) {
        std::cerr << "usage: korvel-screenshots --out DIR [--sign-library PATH]\n";
        return 2;
    }
    try {
        return Run(out, library);
    } catch (const std::exception& error) {
        std::cerr << "korvel-screenshots: " << error.what() << std::endl;
        return 1;
    }
}
