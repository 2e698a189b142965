/*
 * Runs the service commands for the user interface, each wrapped by Report so that an exception
 * becomes a message and the counts callback still fires. Re-activation walks every registry row
 * under a key-list lock. It asks the service to activate each row that qualifies and marks it
 * state 1, and it returns the registry's cursor to the first row however the walk ends. Copying
 * keys moves the user's key file to the service's store only when the target is absent and the
 * source exists, then offers a restart through a detached script.
 */
#include "app/ServiceCommands.h"

#include "app/KeyListLock.h"
#include "app/KeyStore.h"
#include "foundation/DateTime.h"
#include "foundation/DetachedProcess.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProgramFolders.h"

#include <filesystem>
#include <utility>

namespace korvel {

TServiceCommands::TServiceCommands(TKeyRegistry& ARegistry, IUserInterface& AUserInterface, IServiceClient& AService,
                                   std::function<void()> AOnCountsChanged)
    : FRegistry(ARegistry), FUserInterface(AUserInterface), FService(AService),
      FOnCountsChanged(std::move(AOnCountsChanged))
{
}

void TServiceCommands::Report(const std::function<void()>& ACommand)
{
    try {
        ACommand();
    } catch (const std::exception& error) {
        FUserInterface.ShowMessage(error.what());
    }
    // This runs whether the command finished or raised, because a command may change counts before
    // it fails.
    if (FOnCountsChanged)
        FOnCountsChanged();
}

void TServiceCommands::SyncStateWithService()
{
    Report([this] { FService.SyncStateWithService(); });
}

void TServiceCommands::ReActivateKeys()
{
    Report([this] { ReActivateRows(); });
}

void TServiceCommands::ReActivateRows()
{
    // Held for the whole walk and released by its destructor, including when ActivateKey raises
    // partway through.
    const TKeyListLock lock(FUserInterface);
    // A destructor rather than a trailing call, so First() runs both on a normal end and when an
    // exception leaves the loop.
    struct TBackToFirst {
        TKeyRegistry& Registry;
        ~TBackToFirst() { Registry.First(); }
    } backToFirst{FRegistry};
    FRegistry.First();
    for (std::size_t row = 0; row < FRegistry.Count(); ++row) {
        FRegistry.SetCurrent(row);
        ReActivateRow(row);
        // Lets the interface redraw between service calls, which may each wait for the service's
        // answer.
        FUserInterface.ProcessPendingEvents();
    }
}

void TServiceCommands::ReActivateRow(std::size_t ARow)
{
    const TKeyRecord record = FRegistry.Row(ARow);
    // Skips rows already in a nonzero state, rows without a saved password, and rows whose
    // DURATION is before today's date; a DURATION of today still qualifies.
    if (record.STATE != 0 || !record.SAVE_PASS || record.DURATION < DateOf(NowDateTime()))
        return;
    std::string answer;
    if (!FService.ActivateKey(record.SN, answer)) {
        TLog::Log("Служба. Не вдалося активувати ключ (" + record.SN + "): " + answer);
        return;
    }
    TLog::Log("Служба. Активація ключа (" + record.SN + ")");
    // Added only when absent, so a key already in the active set is not added twice.
    if (!FRegistry.Keys().Contains(record.SN))
        FRegistry.Keys().Add(record.SN, nullptr);
    FRegistry.SetState(ARow, 1);
}

void TServiceCommands::CopyKeysToService()
{
    Report([this] {
        const std::string target = TKeyStore::GetKeyStoreFolder(true) + TKeyStore::FileBaseName;
        std::error_code error;
        // The error_code form reports false instead of raising when the check fails.
        if (std::filesystem::exists(target, error)) {
            FUserInterface.ShowMessage("Неможливо перенести, файл з ключами вже існує для служби");
            return;
        }
        const std::string source = GetAppDataFolder() + TKeyStore::FileBaseName;
        if (!std::filesystem::exists(source, error)) {
            FUserInterface.ShowMessage("Відсутні ключі для поточно користувача");
            return;
        }
        // A failed copy is only logged; the restart question is still asked.
        if (!TKeyStore::CopyToShared(source, target))
            TLog::Log("Служба. Не вдалося скопіювати " + source + " до " + target);
        if (FUserInterface.AskYesNo(
                "Необхідно перезавантажити Korvel та службу? Виконати перезавантаження служби зараз?"))
            RestartService();
    });
}

std::string TServiceCommands::ServiceLogFileName()
{
    std::string folder = TParam::GetServiceLogDir();
    if (folder.empty())
        return TLog::DailyLogFileName();
    if (folder.back() != '/')
        folder += '/';
    const std::string own = TLog::DailyLogFileName();
    // Keeps only the file name of the program's own daily log; with folder "/srv/log" and own log
    // "/a/k.log" this gives "/srv/log/k.log".
    return folder + own.substr(own.rfind('/') + 1);
}

void TServiceCommands::RestartService()
{
    const std::string script = std::filesystem::path(GetExePath()).parent_path() / RestartScript;
    // The script is not awaited; a failure to start it is only logged.
    if (!StartDetached(script, {}))
        TLog::Log("Служба. Не вдалося запустити " + script);
}

}  // namespace korvel
