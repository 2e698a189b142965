#pragma once

// The commands of a client of the companion service: synchronise the key states, ask the service
// to activate the inactive keys, move the user's keys to the service's store, restart the service.
// A failure that escapes one (the service cannot be reached) ends it and is shown to the user; the
// key list is never left disabled.

#include "app/KeyRegistry.h"
#include "app/ServiceClient.h"
#include "app/UserInterface.h"

#include <functional>
#include <string>

namespace korvel {

class TServiceCommands {
public:
    static constexpr const char* RestartScript = "korvel-service-restart";

    // AOnCountsChanged: called after a command that may change the counts of keys and active keys.
    TServiceCommands(TKeyRegistry& ARegistry, IUserInterface& AUserInterface, IServiceClient& AService,
                     std::function<void()> AOnCountsChanged);

    // The synchronise button.
    void SyncStateWithService();
    // "*Активація": every inactive row with a saved password and a certificate valid today.
    void ReActivateKeys();
    // "Перенести ключі для служби".
    void CopyKeysToService();
    // "Перезавантажити службу": starts the restart script beside the executable, without waiting.
    void RestartService();

    // The companion service's daily log file for today, for the "Лог Служби" view: in SERVICE_LOG_DIR,
    // else in the program's own log folder.
    static std::string ServiceLogFileName();

private:
    void Report(const std::function<void()>& ACommand);
    void ReActivateRows();
    void ReActivateRow(std::size_t ARow);

    TKeyRegistry& FRegistry;
    IUserInterface& FUserInterface;
    IServiceClient& FService;
    std::function<void()> FOnCountsChanged;
};

}  // namespace korvel
