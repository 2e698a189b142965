/*
 * Runs the program's start-up, timer ticks and shutdown without any widgets. Create builds the key
 * store, registry, command objects and self-update in dependency order, and opens the server
 * channel unless the process is a service client. The owner then ticks TickLoadKeys until it
 * returns nullopt, which runs LoadKeys once, and ticks TickShowRequest and TickClearLog on their
 * own intervals. Status texts reach the owner through the callback given to SetOnStatusBar.
 * Destroy, called directly or by the destructor, deactivates the keys, waits for background work
 * and finalises the signing library, at most once.
 */
#include "app/ProgramCore.h"

#include "app/SettingsCheck.h"
#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/AppConfig.h"
#include "foundation/FileUtils.h"
#include "foundation/Guid.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"
#include "foundation/ProcessState.h"
#include "foundation/ProgramFolders.h"
#include "foundation/WorkerPool.h"
#include "signing/AnsiSecret.h"
#include "signing/Sign.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace korvel {
namespace {

// A file of this name beside the executable marks an installation that is not updated from here.
bool HasNoUpdateMarker()
{
    std::error_code error;
    // The error_code overload returns false instead of throwing, so an unreadable folder counts as
    // having no marker.
    return std::filesystem::exists(GetExeFolder() + "gift.exe", error) ||
           std::filesystem::exists(GetExeFolder() + "gift", error);
}

}  // namespace

TProgramCore::TProgramCore(IUserInterface& AUserInterface, IServiceClient& AService,
                           std::vector<std::string> AArguments, std::shared_ptr<TLogWindowLines> ALogPane)
    : FUserInterface(AUserInterface), FService(AService), FArguments(std::move(AArguments)),
      FLogPane(std::move(ALogPane))
{
}

TProgramCore::~TProgramCore()
{
    // No exception may leave the destructor, so any thrown by Destroy is logged here.
    try {
        // FCreated is false when Create never got past building the members, and Destroy would
        // then dereference null pointers.
        if (FCreated)
            Destroy();
    } catch (const std::exception& error) {
        TLog::Log(error.what());
    }
}

void TProgramCore::Create()
{
    FMsg = PT_File::Create(ShowRequestName());
    if (FLogPane)
        TLog::AttachWindowLines(FLogPane);
    // A process in the service role is never treated as a client of itself, whatever the parameter
    // says.
    FServiceClient = !IsServiceRole() && TParam::GetOnlyClientForService();
    FTestMode = TParam::GetDebug();
    // Told before the identity is written, which makes config.ini; a client of the service has no
    // channel of its own, so needs no server settings.
    if (!FServiceClient)
        for (const std::string& line : SettingsReport(FTestMode))
            TLog::Log(line);
    InitAppIdentity();

    // The service and its client both use the machine-wide store, so they see the same keys.
    const bool machineStore = FServiceClient || IsServiceRole();
    FStore = std::make_unique<TKeyStore>(TKeyStore::GetKeyStoreFolder(machineStore), machineStore);
    // The registry fills FKeys, the same list handed to the sign events and to the self-update
    // below.
    FRegistry = std::make_unique<TKeyRegistry>(*FStore, FKeys, FServiceClient);
    FService.Attach(*FRegistry);
    FCommands = std::make_unique<TKeyCommands>(*FRegistry, FUserInterface, FService, [this] { NotifyStatusBar(); });
    FServiceCommands =
        std::make_unique<TServiceCommands>(*FRegistry, FUserInterface, FService, [this] { NotifyStatusBar(); });
    TSignEvent::SetSigners(FKeys);
    // A service client passes no key list, so its restart hands over no passwords. The self-update
    // ends the program through UnloadProgram.
    FSelfUpdate = std::make_unique<TSelfUpdate>(FUserInterface, FServiceClient ? nullptr : FKeys, FServiceClient,
                                                GetExePath(), TSelfUpdateHost{{}, [this] { UnloadProgram(); }});
    // Set before the library and the channel start, so if SetupChannel throws, the destructor
    // still shuts down what was built.
    FCreated = true;

    try {
        TSign::InitialLibrary();
    } catch (const std::exception& error) {
        TLog::Log(error.what());
    }
    if (!FServiceClient)
        SetupChannel();
}

void TProgramCore::InitAppIdentity()
{
    MakeSharedFolders(GetProgramDataFolder());
    // The session id is a new GUID on every run, while APP_ID is kept once it has been written.
    AppConfig() = {GetAppVersion(), NewGuidText()};
    // A folder the user may not write (the machine-wide one of another group) costs the identifier's
    // keeping, not the start: a new one is made at the next start.
    try {
        if (TParam::GetAppId().empty())
            TParam::SetAppId(NewGuidText());
    } catch (const std::exception&) {
        TLog::Log("Не вдалося зберегти ідентифікатор програми (APP_ID) у файлі " + TParam::FileName());
    }
}

void TProgramCore::SetupChannel()
{
    TRedisChannel::Setup(FTestMode, AppConfig().acSessionId, TSignEvent::OnMessageFromServer, TSignEvent::OnIdentify);
    TRedisChannel::SubScribeChannel(false);
}

std::string TProgramCore::WindowCaption() const
{
    std::string caption = "Korvel " + AppConfig().acAppVersion;
    if (FTestMode)
        caption += " ТЕСТУВАННЯ";
    if (FServiceClient)
        caption += " (Клієнт для служби)";
    return caption;
}

std::string TProgramCore::ModeItemCaption() const
{
    return std::string("Включити режим ") + (FTestMode ? "робочий" : "тест");
}

bool TProgramCore::UpdateLinkVisible() const
{
    return !HasNoUpdateMarker();
}

bool TProgramCore::StartHidden() const
{
    return TParam::GetAutoHide() || (!FArguments.empty() && FArguments.front() == AutoHideArgument);
}

std::optional<std::chrono::milliseconds> TProgramCore::TickLoadKeys()
{
    // With the check off, || never calls IsServerReachable, so the server is not asked at all.
    return TickLoadKeys(!LoadKeysAsksServer() || IsServerReachable());
}

bool TProgramCore::LoadKeysAsksServer() const
{
    return !TParam::GetDisabledCheckInternet();
}

std::optional<std::chrono::milliseconds> TProgramCore::TickLoadKeys(bool AServerReachable)
{
    if (AServerReachable) {
        LoadKeys();
        return std::nullopt;
    }
    TLog::Log("Відсутній інтернет. Повторна спроба загрузки ключів через 45 секунд");
    // The owner waits this long and ticks again; only a reachable server ends the ticking.
    return LoadKeysRetry;
}

void TProgramCore::LoadKeys()
{
    try {
        FRegistry->ReadKeyStore();
        TSignEvent::SetKeyCount(static_cast<int>(FRegistry->Count()));
        FRegistry->First();
        // The text is taken only once and then wiped after decoding, so only the decoded map
        // reaches ActivateAtStartup.
        std::string handoverText = TakeHandoverText(FArguments);
        const THandoverList handover = DecodePasswordHandover(handoverText);
        WipeText(handoverText);
        FCommands->ActivateAtStartup(handover);
        UpdateStatusBar();
        FRegistry->First();
    } catch (const std::exception& error) {
        // Names the key that was current when loading failed; the serial is empty when no row is
        // current.
        const auto row = FRegistry->CurrentIndex();
        TLog::Log("LoadKeys(" + (row ? FRegistry->Row(*row).SN : std::string()) + "): " + error.what());
    }
    // Set even after a failure, so the owner stops ticking and the keep-alive or the service sync
    // still starts.
    FKeysLoaded = true;
    NotifyStatusBar();
    if (FServiceClient)
        FServiceCommands->SyncStateWithService();
    else
        TRedisChannel::RunPingAndReconnectRedis();
}

bool TProgramCore::TickShowRequest()
{
    // A read that is anything other than the request answers false. Overwriting the block with the
    // answer lets the other program see the request was taken, and keeps the next tick from seeing
    // it again.
    if (FMsg.Read() != ShowRequestText)
        return false;
    FMsg.Write(std::string(ShowAnswerText));
    return true;
}

bool TProgramCore::TickClearLog()
{
    // With FullLogLines at 15001, the pane is emptied on the first tick where it holds 15001 lines
    // or more.
    if (!FLogPane || FLogPane->Count() < FullLogLines)
        return false;
    FLogPane->Clear();
    return true;
}

TStatusBarTexts TProgramCore::UpdateStatusBar()
{
    // FRegistry is null before Create, and the count is then 0.
    const std::size_t rows = FRegistry ? FRegistry->Count() : 0;
    TSignEvent::SetKeyCount(static_cast<int>(rows));
    return {"К-ть ключів: " + std::to_string(rows) + " (" + std::to_string(FKeys->Count()) + ")",
            "К-ть потоків: " + std::to_string(GetProcessThreadCount()), AppConfig().acSessionId};
}

void TProgramCore::SetOnStatusBar(std::function<void(const TStatusBarTexts&)> AOnStatusBar)
{
    FOnStatusBar = std::move(AOnStatusBar);
}

void TProgramCore::NotifyStatusBar()
{
    const TStatusBarTexts texts = UpdateStatusBar();
    if (FOnStatusBar)
        FOnStatusBar(texts);
}

void TProgramCore::SwitchMode()
{
    // Reads the stored mode rather than FTestMode, so a second switch before the restart flips it
    // back.
    const bool testMode = TParam::GetDebug();
    if (FUserInterface.AskYesNo(std::string("Перевести програму в режим ") + (testMode ? "робочий" : "тестування") +
                                "? Необхідно перезапустити програму"))
        TParam::SetDebug(!testMode);
}

void TProgramCore::CleanCertificates()
{
    if (!FUserInterface.AskYesNo("Ви дійсно хочете очистити сертифиікати?"))
        return;
    // The folder flag is reset before deleting. On a delete error only the message is shown and
    // the file is not fetched again.
    TParam::SetSetCertificateFolder(false);
    std::string error;
    DeleteDirectory(GetCertificatesFolder(), error);
    if (!error.empty()) {
        FUserInterface.ShowMessage(error);
        return;
    }
    TSign::GetContainerCertificatesFile();
    FUserInterface.ShowMessage("Виконано");
}

void TProgramCore::StartAutoUpdate()
{
    FSelfUpdate->StartAutoUpdateLoop();
}

void TProgramCore::UnloadProgram()
{
    UnloadRequested = true;
}

void TProgramCore::CloseShowRequest()
{
    FMsg.Close();
}

void TProgramCore::Destroy()
{
    // These guards let an explicit call and the destructor both reach here while the shutdown runs
    // only once.
    if (FDestroyed || !FCreated)
        return;
    FDestroyed = true;
    CloseShowRequest();
    FCommands->DeactivateAllKeys();
    // The channel's loops and the requests still being answered end; the last signer goes with them.
    UnloadRequested = true;
    // Pool tasks finish before the signers are cleared and the keys taken, so no task is still
    // using them.
    TWorkerPool::Shared().WaitIdle();
    TSignEvent::SetSigners(nullptr);
    FKeys->TakeAll();
    // The library is finalised only after every key has left the list.
    TSign::DeInitialLibrary();
    if (FLogPane)
        TLog::DetachWindowLines();
}

}  // namespace korvel
