// The first start of an installed program, before anyone has written config.ini: the window opens,
// its log pane names the server settings that are missing and the file to set them in, and the
// program neither fails nor keeps logging while it waits for them.

#include "ui/LogPane.h"
#include "ui/MainWindow.h"

#include "ProcessReset.h"

#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/Log.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"
#include "signing/Sign.h"

#include "fixtures/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::EnvGuard;
using test::TempDir;
using test::UnloadAndResetProcess;

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!constants::RedisHost.ends_with(".invalid"))
            GTEST_SKIP() << "this build names a real Redis server";
        UnloadRequested = false;
        TLog::ResetForTests();
    }

    void TearDown() override
    {
        FWindow.reset();
        UnloadAndResetProcess();
    }

    // The window over the machine-wide folder AProgramData.
    void StartWindow(const std::string& AProgramData)
    {
        FProgramData.reset();  // the previous value back first, then the new one
        FProgramData = std::make_unique<EnvGuard>("KORVEL_PROGRAMDATA", AProgramData);
        FWindow = std::make_unique<ui::TMainFrm>(std::vector<std::string>{});
        FWindow->show();
    }

    std::string PaneText() const
    {
        FWindow->LogPane().TakePendingLines();
        return FWindow->LogPane().toPlainText().toStdString();
    }
    int PaneLines() const
    {
        FWindow->LogPane().TakePendingLines();
        return FWindow->LogPane().blockCount();
    }

    static void ProcessEventsFor(std::chrono::milliseconds APeriod)
    {
        const auto end = std::chrono::steady_clock::now() + APeriod;
        while (std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    TempDir FDir;
    EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    EnvGuard FRuntime{"XDG_RUNTIME_DIR", FDir.Folder() + "runtime/"};
    EnvGuard FNoHandover{"KORVEL_HANDOVER", ""};
    std::unique_ptr<EnvGuard> FProgramData;
    std::unique_ptr<ui::TMainFrm> FWindow;
};

struct TFirstStartCase {
    const char* Name;
    // Makes the machine-wide folder under the test's folder and gives its path.
    std::function<std::string(const std::filesystem::path&)> Prepare;
    std::vector<std::string> Shown;  // texts the pane holds, "<file>" standing for config.ini's path
    std::vector<std::string> NotShown;
};

std::string WithFile(std::string AText, const std::string& AFile)
{
    if (const auto at = AText.find("<file>"); at != std::string::npos)
        AText.replace(at, 6, AFile);
    return AText;
}

std::string WriteConfig(const std::filesystem::path& ADir,
                        const std::vector<std::pair<std::string, std::string>>& AValues)
{
    std::filesystem::create_directories(ADir / "programdata");
    const std::string folder = (ADir / "programdata").string() + "/";
    for (const auto& [key, value] : AValues)
        TIniFile(folder + "config.ini").Write("APP", key, value);
    return folder;
}

TEST_F(FirstStartTest, ThePaneNamesTheMissingServerSettingsAndTheFileToSetThemIn)
{
    const std::vector<TFirstStartCase> cases{
        {"no folder, no file",
         [](const std::filesystem::path& ADir) { return (ADir / "absent").string() + "/"; },
         {"Не знайдено файл налаштувань <file>", "Не вказано адресу сервера Redis (REDIS_HOST)\n",
          "Вкажіть у розділі [APP] файлу <file>", "korvelctl secret encipher"},
         {"Не вказано пароль"}},
        {"a folder that cannot be entered or written",
         [](const std::filesystem::path& ADir) {
             std::ofstream(ADir / "blocker") << "not a folder";
             return (ADir / "blocker").string() + "/korvel/";
         },
         {"Немає доступу до файлу налаштувань <file>: частина шляху є файлом, а не папкою",
          "Не вдалося зберегти ідентифікатор програми (APP_ID) у файлі <file>",
          "Не вказано адресу сервера Redis (REDIS_HOST)"},
         {"Unable to", "Not a directory"}},
        {"the server set, the build's password used",
         [](const std::filesystem::path& ADir) {
             return WriteConfig(ADir, {{"REDIS_HOST", "127.0.0.1"}});
         },
         {},
         {"Не вказано", "Не знайдено файл", "Вкажіть"}},
        {"test mode asks for the test server",
         [](const std::filesystem::path& ADir) {
             return WriteConfig(ADir, {{"DEBUG", "true"}, {"REDIS_HOST", "127.0.0.1"}, {"REDIS_PASSWORD", "x"}});
         },
         {"Не вказано адресу сервера Redis (REDIS_TEST_HOST)", "Пароль Redis (REDIS_TEST_PASSWORD)"},
         {"(REDIS_HOST)", "Не вказано пароль"}},
        {"everything set",
         [](const std::filesystem::path& ADir) {
             return WriteConfig(ADir, {{"REDIS_HOST", "127.0.0.1"}, {"REDIS_PASSWORD", "x"}});
         },
         {},
         {"Не вказано", "Не знайдено файл", "Вкажіть"}},
    };
    for (const TFirstStartCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto dir = FDir.Path() / ("case" + std::to_string(&testCase - cases.data()));
        std::filesystem::create_directories(dir);
        const std::string programData = testCase.Prepare(dir);
        StartWindow(programData);
        EXPECT_TRUE(FWindow->isVisible());
        const std::string text = PaneText();
        for (const std::string& shown : testCase.Shown)
            EXPECT_NE(text.find(WithFile(shown, programData + "config.ini")), std::string::npos) << shown << "\nin:\n"
                                                                                                 << text;
        for (const std::string& notShown : testCase.NotShown)
            EXPECT_EQ(text.find(notShown), std::string::npos) << notShown << "\nin:\n" << text;
        TearDown();
        SetUp();
    }
}

// Every line of the first start carries its time, reasons included, and says in words what went wrong
// with a file or a server instead of a library's text: here the saved authority list cannot even be looked at.
TEST_F(FirstStartTest, EveryLineIsStampedAndNoRawErrorTextIsShown)
{
    const auto programData = FDir.Path() / "looped";
    std::filesystem::create_directories(programData);
    std::filesystem::create_symlink("CAs.json", programData / "CAs.json");
    StartWindow(programData.string() + "/");
    ProcessEventsFor(std::chrono::seconds(2));
    const std::string text = PaneText();
    EXPECT_NE(text.find("Помилка отримання списку АЦСК: немає доступу до файлу " + programData.string() +
                        "/CAs.json: забагато символьних посилань"),
              std::string::npos)
        << text;
    const std::regex stamped(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}: .*)");
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_GT(count, 3);
    for (const char* raw : {"filesystem error", "Cannot open", "Unable to", "Could not resolve", "Couldn't connect",
                            "Failed to connect", "Name or service not known", "Connection refused", "timed out"})
        EXPECT_EQ(text.find(raw), std::string::npos) << raw << "\nin:\n" << text;
}

// Once it has said what is missing, the program waits quietly: the channel's loss is logged once and
// the server check comes back only after its pause, so the pane does not keep growing.
TEST_F(FirstStartTest, WithoutSettingsTheWindowStaysUpAndQuiet)
{
    StartWindow((FDir.Path() / "absent").string() + "/");
    ProcessEventsFor(std::chrono::seconds(2));
    const int settled = PaneLines();
    ProcessEventsFor(std::chrono::seconds(3));
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_LE(PaneLines(), settled + 1) << PaneText();
}

}  // namespace
}  // namespace korvel
