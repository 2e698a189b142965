#include "app/SelfUpdate.h"

#include "app/AutoUpdateLoop.h"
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
#include "foundation/ProgramFolders.h"
#include "foundation/SingleInstance.h"
#include "foundation/WorkerPool.h"
#include "foundation/ZipReplace.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace korvel {
namespace {

// The window disabled for the life of the object, and enabled again however the work ends.
class TWindowLock {
public:
    explicit TWindowLock(IUserInterface& AUserInterface) : FUserInterface(AUserInterface)
    {
        FUserInterface.SetWindowEnabled(false);
    }
    ~TWindowLock() { FUserInterface.SetWindowEnabled(true); }
    TWindowLock(const TWindowLock&) = delete;
    TWindowLock& operator=(const TWindowLock&) = delete;

private:
    IUserInterface& FUserInterface;
};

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

std::string TSelfUpdate::DownloadUrl()
{
    return WebServer() + "/korvel/download?version=" + GetAppVersion();
}

void TSelfUpdate::StartAutoUpdateLoop()
{
    // Without a thread to spare the program runs on, without its updates.
    try {
        TWorkerPool::Shared().RunLong([this] {
            try {
                TAutoUpdateLoop([this] { return CheckNewVersion(); }).Run();
            } catch (const std::exception& error) {
                TLog::AddUnstamped(std::string("AutoUpdateLoop: ") + error.what());
            }
        });
    } catch (const std::exception& error) {
        TLog::AddUnstamped(std::string("AutoUpdateLoop: ") + error.what());
    }
}

bool TSelfUpdate::CheckNewVersion()
{
    try {
        if (!ProgramFolderWritable())
            return false;
        std::ostringstream package;
        const std::string url = DownloadUrl() + "&update=1&session_id=" + AppConfig().acSessionId;
        if (!HttpGetToStream(url, package, 0, MaxPackageBytes))
            return false;
        TLog::AddUnstamped("Доступна нова версія. Буде виконано оновлення програми");
        return InstallPackage(package.str());
    } catch (const std::exception& error) {
        TLog::AddUnstamped(std::string("CheckNewVersion: ") + error.what());
        return false;
    }
}

bool TSelfUpdate::InstallPackage(const std::string& APackage)
{
    CheckUpdatePackage(APackage, TParam::GetUpdateSignerCert());
    const std::string folder = ProgramFolder();
    ReplaceFileFromZipEntry(APackage, UpdateService.EntryName, UpdateService.FileName, folder);
    // Without a program replaced there is nothing to restart: the program goes on as it is.
    if (!ReplaceFileFromZipEntry(APackage, UpdateProgram.EntryName, UpdateProgram.FileName, folder))
        return false;
    if (FHost.RunOnOwnerThread)
        FHost.RunOnOwnerThread([this] { Restart(); });
    else
        Restart();
    return true;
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
        TLog::AddUnstamped("CheckNewVersion: " + reason + "; програму оновлює менеджер пакетів");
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

void TSelfUpdate::Restart()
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
            throw std::runtime_error("не вдалося запустити " + NewProgramPath());
        }
        if (FHost.Unload)
            FHost.Unload();
    } catch (const std::exception& error) {
        TLog::AddUnstamped(std::string("CheckNewVersion: ") + error.what());
    }
}

void TSelfUpdate::CheckNewInst()
{
    const TWindowLock lock(FUserInterface);
    try {
        const std::string folder = GetDocumentsFolder(true);
        if (folder.empty())
            throw std::runtime_error("немає папки документів користувача");
        const std::string installer = folder + InstallerName;
        if (!HttpGetToFile(DownloadUrl(), installer)) {
            FUserInterface.ShowMessage("Нова версія відсутня");
            return;
        }
        if (::chmod(installer.c_str(), 0755) != 0)
            throw std::runtime_error("не вдалося зробити виконуваним " + installer);
        if (!FUserInterface.AskOkCancel("Доступна нова версія. Встановити?"))
            return;
        FUserInterface.ShowMessage("Буде виконаний запуск інсталяції нової версії. Поточна версія буде закрита");
        if (!StartDetached(installer, {}, {{HandoverVariable, ""}}))
            throw std::runtime_error("не вдалося запустити " + installer);
        if (FHost.Unload)
            FHost.Unload();
    } catch (const std::exception& error) {
        TLog::AddUnstamped(std::string("CheckNewInst: ") + error.what());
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
