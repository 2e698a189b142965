#include "app/SelfUpdate.h"

#include "app/AutoUpdateLoop.h"
#include "app/InstallerDownload.h"
#include "app/KeyListLock.h"
#include "app/PasswordHandover.h"
#include "app/UpdatePackage.h"
#include "channel/ActiveKeys.h"
#include "foundation/AppConfig.h"
#include "foundation/DetachedProcess.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"
#include "foundation/ProcessState.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProgramReport.h"
#include "foundation/SingleInstance.h"
#include "foundation/WorkerPool.h"
#include "foundation/ZipReplace.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace korvel {
namespace {

// Gives the window back however the manual check ends, and lets the next one start.
class TManualCheckEnd {
public:
    TManualCheckEnd(IUserInterface& AUserInterface, bool& ARunning) : FUserInterface(AUserInterface), FRunning(ARunning)
    {
    }
    ~TManualCheckEnd()
    {
        FRunning = false;
        FUserInterface.SetWindowEnabled(true);
    }
    TManualCheckEnd(const TManualCheckEnd&) = delete;
    TManualCheckEnd& operator=(const TManualCheckEnd&) = delete;

private:
    IUserInterface& FUserInterface;
    bool& FRunning;
};

// How often a wait for the owner's thread looks whether the program unloads.
constexpr std::chrono::milliseconds OwnerWaitSlice{100};

std::string WebServer()
{
    std::string url = TParam::GetDebug() ? TParam::GetWebTestUrl() : TParam::GetWebUrl();
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

void Wipe(std::string& ASecret)
{
    if (!ASecret.empty())
        OPENSSL_cleanse(ASecret.data(), ASecret.size());
    ASecret.clear();
}

}  // namespace

TSelfUpdate::TSelfUpdate(IUserInterface& AUserInterface, std::shared_ptr<TActiveKeys> AKeys, bool AServiceClient,
                         std::string AExePath, TSelfUpdateHost AHost)
    : FUserInterface(AUserInterface), FKeys(std::move(AKeys)), FServiceClient(AServiceClient),
      FExePath(std::move(AExePath)), FHost(std::move(AHost))
{
}

TSelfUpdate::~TSelfUpdate()
{
    if (FManualDownload.valid())
        FManualDownload.wait();
}

std::string TSelfUpdate::DownloadUrl()
{
    const std::string server = WebServer();
    // Programs are taken only from a server that proved who it is.
    if (server.rfind("https://", 0) != 0)
        throw std::runtime_error("оновлення завантажуються лише з адреси https://, а не з \"" + server + "\"");
    return server + "/korvel/download?version=" + GetAppVersion();
}

TUpdatePolicy TSelfUpdate::Policy()
{
    return {TParam::GetUpdateSignerCert(), GetAppVersion()};
}

void TSelfUpdate::StartAutoUpdateLoop()
{
    // Without a thread to spare the program runs on, without its updates.
    try {
        TWorkerPool::Shared().RunLong([this] {
            try {
                TAutoUpdateLoop([this] { return CheckNewVersion(); }).Run();
            } catch (const std::exception& error) {
                TLog::Log(std::string("AutoUpdateLoop: ") + error.what());
            }
        });
    } catch (const std::exception& error) {
        TLog::Log(std::string("AutoUpdateLoop: ") + error.what());
    }
}

bool TSelfUpdate::CheckNewVersion()
{
    try {
        if (!ProgramFolderWritable())
            return false;
        std::ostringstream package;
        const std::string url = DownloadUrl() + "&update=1&session_id=" + AppConfig().acSessionId;
        if (!HttpGetToStream(url, package, 0, MaxUpdateDownloadBytes))
            return false;
        TLog::Log("Доступна нова версія. Буде виконано оновлення програми");
        return InstallPackage(package.str());
    } catch (const std::exception& error) {
        TLog::Log(std::string("CheckNewVersion: ") + error.what());
        return false;
    }
}

bool TSelfUpdate::InstallPackage(const std::string& APackage)
{
    const std::string version = CheckUpdatePackage(APackage, Policy());
    const std::string folder = ProgramFolder();
    std::vector<TSwappedFile> swapped;
    for (const TUpdateProgram& program : {UpdateService, UpdateProgram})
        if (auto file = SwapFileFromZipEntry(APackage, program.EntryName, program.FileName, folder))
            swapped.push_back(std::move(*file));
    const auto putBack = [&swapped] {
        for (auto file = swapped.rbegin(); file != swapped.rend(); ++file)
            PutBackupBack(*file);
    };
    try {
        CheckSwappedProgramsReport(swapped, version);
    } catch (...) {
        putBack();
        throw;
    }
    // Without a program replaced there is nothing to restart: the program goes on as it is.
    if (swapped.empty() || swapped.back().FileName != UpdateProgram.FileName)
        return false;
    if (RestartOnOwnerThread())
        return true;
    // While the program unloads the restart's outcome is unknown; the new programs have reported
    // themselves and stay.
    if (!UnloadRequested)
        putBack();
    return false;
}

// A file that is no program for this machine, or one that fails as it starts (a missing library, a
// crash), would leave nothing to run after the unload: it must answer --version first, naming itself
// and the version its package promised.
void TSelfUpdate::CheckSwappedProgramsReport(const std::vector<TSwappedFile>& ASwapped,
                                             const std::string& AVersion) const
{
    for (const TSwappedFile& file : ASwapped) {
        const auto report = RunForReport(file.Target, {"--version"}, ReportTimeout, {{HandoverVariable, ""}});
        const std::string firstLine = report ? report->substr(0, report->find('\n')) : "";
        const std::string expected = file.FileName + " " + AVersion;
        const bool reported =
            report && (AVersion.empty() ? firstLine.rfind(expected, 0) == 0 && firstLine.size() > expected.size()
                                        : firstLine == expected);
        if (!reported)
            throw std::runtime_error("нова програма " + file.Target + " не відповіла на --version як \"" + expected +
                                     "\"; відновлено попередню");
    }
}

// The loop waits for the restart's outcome: when the new program could not be started, this one
// goes on running and checking. A step the owner drops breaks the promise, which ends the wait.
bool TSelfUpdate::RestartOnOwnerThread()
{
    const auto outcome = std::make_shared<std::promise<bool>>();
    std::future<bool> started = outcome->get_future();
    auto step = [this, outcome] { outcome->set_value(Restart()); };
    if (!FHost.RunOnOwnerThread) {
        step();
    } else {
        FHost.RunOnOwnerThread(std::move(step));
        while (started.wait_for(OwnerWaitSlice) != std::future_status::ready)
            if (UnloadRequested)
                return false;
    }
    try {
        return started.get();
    } catch (const std::future_error&) {
        return false;
    }
}

// A folder the user cannot write, or any folder of the system's tree, is an installation the package
// manager looks after: said once per run, and nothing is downloaded that could not be installed.
bool TSelfUpdate::ProgramFolderWritable()
{
    const std::string folder = ProgramFolder();
    std::string reason;
    if (folder.rfind("/usr/", 0) == 0)
        reason = "папка програми " + folder + " належить до системного дерева /usr";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        reason = "немає права запису до папки програми " + folder + " (" + std::generic_category().message(errno) + ")";
    if (reason.empty())
        return true;
    if (!FFolderRefusalLogged) {
        FFolderRefusalLogged = true;
        TLog::Log("CheckNewVersion: " + reason + "; програму оновлює менеджер пакетів");
    }
    return false;
}

std::string TSelfUpdate::BuildPasswordHandover() const
{
    THandoverList list;
    if (FKeys)
        for (const std::string& serial : FKeys->Serials())
            if (const auto signer = FKeys->Find(serial); signer && !signer->PrivatKey().pkSavePass)
                list[serial] = signer->PrivatKey().pkPassword;
    std::string text = EncodePasswordHandover(list);
    for (auto& entry : list)
        Wipe(entry.second);
    return text;
}

bool TSelfUpdate::Restart()
{
    try {
        std::string handover;
        if (!FServiceClient) {
            // The user cannot activate or deactivate a key while its password is being read.
            const TKeyListLock lock(FUserInterface);
            handover = BuildPasswordHandover();
        }
        SingleInstanceMutex().Close();
        // An empty value keeps a hand-over of this process's own start from reaching the new one.
        const bool started = StartDetached(NewProgramPath(), {}, {{HandoverVariable, handover}});
        Wipe(handover);
        if (!started) {
            CheckSingleInstance(ProgramInstanceName());
            throw std::runtime_error("не вдалося запустити " + NewProgramPath() + "; відновлено попередню");
        }
        if (FHost.Unload)
            FHost.Unload();
        return true;
    } catch (const std::exception& error) {
        TLog::Log(std::string("CheckNewVersion: ") + error.what());
        return false;
    }
}

void TSelfUpdate::CheckNewInst()
{
    if (FManualCheckRunning)
        return;
    FManualCheckRunning = true;
    FUserInterface.SetWindowEnabled(false);
    std::string url;
    TUpdatePolicy policy;
    try {
        url = DownloadUrl();
        policy = Policy();
    } catch (const std::exception& error) {
        FinishNewInst({"", false, error.what()});
        return;
    }
    if (!FHost.RunOnOwnerThread) {
        FinishNewInst(DownloadInstaller(url, UpdateInstaller.FileName, policy));
        return;
    }
    // The download may stall for a minute: the window's thread goes on serving the window meanwhile.
    auto done = std::make_shared<std::promise<void>>();
    FManualDownload = done->get_future();
    try {
        TWorkerPool::Shared().Run([this, url, policy, done, run = FHost.RunOnOwnerThread] {
            auto download =
                std::make_shared<TInstallerDownload>(DownloadInstaller(url, UpdateInstaller.FileName, policy));
            run([this, download] { FinishNewInst(*download); });
            done->set_value();
        });
    } catch (const std::exception&) {
        // No worker could be started: fetched here, as it always could be.
        FManualDownload = {};
        FinishNewInst(DownloadInstaller(url, UpdateInstaller.FileName, policy));
    }
}

void TSelfUpdate::FinishNewInst(const TInstallerDownload& ADownload)
{
    const TManualCheckEnd end(FUserInterface, FManualCheckRunning);
    try {
        if (!ADownload.Error.empty())
            throw std::runtime_error(ADownload.Error);
        if (!ADownload.Found) {
            FUserInterface.ShowMessage("Нова версія відсутня");
            return;
        }
        if (!FUserInterface.AskOkCancel("Доступна нова версія. Встановити?"))
            return;
        FUserInterface.ShowMessage("Буде виконаний запуск інсталяції нової версії. Поточна версія буде закрита");
        if (!StartDetached(ADownload.Path, {}, {{HandoverVariable, ""}}))
            throw std::runtime_error("не вдалося запустити " + ADownload.Path);
        if (FHost.Unload)
            FHost.Unload();
    } catch (const std::exception& error) {
        TLog::Log(std::string("CheckNewInst: ") + error.what());
    }
}

std::string TSelfUpdate::ProgramFolder() const
{
    return std::filesystem::path(FExePath).parent_path().string() + "/";
}

// The swapped file. It is the running program's own path unless the program was renamed, and then
// the old program must not be started again as if it were the new one.
std::string TSelfUpdate::NewProgramPath() const
{
    return ProgramFolder() + UpdateProgram.FileName;
}

}  // namespace korvel
