#pragma once

// The program's life without its widgets: the start-up sequence in its order, the timers' work as
// functions the owner ticks (the window with its timers, a headless program with its own loop,
// tests directly), the status texts, the window's smaller commands and the shutdown order. The
// owner shows what it gives and asks the user through the user-interface port.

#include "app/KeyCommands.h"
#include "app/KeyRegistry.h"
#include "app/KeyStore.h"
#include "app/PasswordHandover.h"
#include "app/SelfUpdate.h"
#include "app/ServiceClient.h"
#include "app/ServiceCommands.h"
#include "app/UserInterface.h"
#include "channel/ActiveKeys.h"
#include "foundation/ProcessTransport.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class TLogWindowLines;

struct TStatusBarTexts {
    std::string Keys;       // "К-ть ключів: " + rows + " (" + active + ")"
    std::string Threads;    // "К-ть потоків: " + threads
    std::string SessionId;  // the session identifier
};

class TProgramCore {
public:
    // The first tick of the key loading, and the wait after the server was found unreachable.
    static constexpr std::chrono::milliseconds FirstLoadKeysTick{500};
    static constexpr std::chrono::milliseconds LoadKeysRetry{45000};
    static constexpr std::chrono::milliseconds ShowRequestTick{800};
    static constexpr std::chrono::milliseconds ClearLogTick{60000};
    // The log pane is emptied once it holds this many lines.
    static constexpr std::size_t FullLogLines = 15001;

    // AArguments: the command line after the program's name. ALogPane: the pane the log is shown
    // in, null to keep logging to the daily file.
    TProgramCore(IUserInterface& AUserInterface, IServiceClient& AService, std::vector<std::string> AArguments,
                 std::shared_ptr<TLogWindowLines> ALogPane);
    // Shuts down in order unless Destroy has run.
    ~TProgramCore();
    TProgramCore(const TProgramCore&) = delete;
    TProgramCore& operator=(const TProgramCore&) = delete;

    // Identity, key store, library and server channel, in the start-up order. The library failing
    // to start is logged, and the program goes on. The companion service (the service role) and a
    // client of it work on the machine-wide key store; the service is no client of itself.
    void Create();

    // What the window shows from the start.
    bool ServiceClient() const { return FServiceClient; }
    bool TestMode() const { return FTestMode; }
    std::string WindowCaption() const;
    std::string ModeItemCaption() const;  // the tray's "Режим" item
    bool UpdateLinkVisible() const;
    // Started with "AUTO_HIDE" or with AUTO_HIDE set: only the tray icon shows.
    bool StartHidden() const;

    // The key-loading timer: loads the keys once the maker's server answers (or the check is off)
    // and gives nothing; otherwise logs the retry and gives the next interval.
    std::optional<std::chrono::milliseconds> TickLoadKeys();
    // The same tick in two halves, for an owner that asks the server off its own thread: whether
    // the server must be asked at all (not while the check is off), then the tick with its answer.
    bool LoadKeysAsksServer() const;
    std::optional<std::chrono::milliseconds> TickLoadKeys(bool AServerReachable);
    // Reads the store, activates the keys of the start, then starts the keep-alive (or, as a client
    // of the service, synchronises with it).
    void LoadKeys();
    bool KeysLoaded() const { return FKeysLoaded; }
    // The show-request check: true when another program asked for the window.
    bool TickShowRequest();
    // The log-clearing check: true when the pane was full and has been emptied.
    bool TickClearLog();

    // The three panels; also refreshes the key count the server is told.
    TStatusBarTexts UpdateStatusBar();
    // Called with fresh texts whenever the counts may have changed.
    void SetOnStatusBar(std::function<void(const TStatusBarTexts&)> AOnStatusBar);

    // The tray's "Режим": asks, then stores the other mode for the next start.
    void SwitchMode();
    // The tray's "Очистити сертифікати": asks, deletes the certificates folder, fetches the file again.
    void CleanCertificates();

    // The self-update of the running program; the owner sets how it reaches the owner's thread.
    TSelfUpdate& SelfUpdate() { return *FSelfUpdate; }
    // The hourly update check in the background, until the program unloads.
    void StartAutoUpdate();

    // "Вигрузити": every loop ends at its next check; the owner then closes for good.
    void UnloadProgram();
    // The show request stops being answered (the window is closing for good).
    void CloseShowRequest();
    // The block another program writes "show" into. Its name is the user's, so a test that runs beside
    // other programs of the same user writes here rather than to whichever block holds the name.
    PT_File& ShowRequestChannel() { return FMsg; }
    // Every key deactivated, the library finalised, the channel's loops ended.
    void Destroy();

    TKeyRegistry& Registry() { return *FRegistry; }
    TKeyCommands& Commands() { return *FCommands; }
    // The commands of a client of the companion service (its menu items and buttons).
    TServiceCommands& ServiceCommands() { return *FServiceCommands; }
    const std::shared_ptr<TActiveKeys>& Keys() const { return FKeys; }

private:
    void InitAppIdentity();
    void SetupChannel();
    void NotifyStatusBar();

    IUserInterface& FUserInterface;
    IServiceClient& FService;
    std::vector<std::string> FArguments;
    std::shared_ptr<TLogWindowLines> FLogPane;
    bool FServiceClient = false;
    bool FTestMode = false;
    bool FKeysLoaded = false;
    bool FCreated = false;
    bool FDestroyed = false;
    PT_File FMsg;
    std::shared_ptr<TActiveKeys> FKeys = std::make_shared<TActiveKeys>();
    std::unique_ptr<TKeyStore> FStore;
    std::unique_ptr<TKeyRegistry> FRegistry;
    std::unique_ptr<TKeyCommands> FCommands;
    std::unique_ptr<TServiceCommands> FServiceCommands;
    std::unique_ptr<TSelfUpdate> FSelfUpdate;
    std::function<void(const TStatusBarTexts&)> FOnStatusBar;
};

}  // namespace korvel
