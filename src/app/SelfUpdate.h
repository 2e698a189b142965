#pragma once

// The program keeps itself current from the maker's web server. Automatically, a background loop
// asks about once an hour (within the schedule) for an update package; when one comes, the
// companion service's executable and the program's are swapped in place, the new program is started
// with the passwords of the active keys that are not saved, and this one unloads. Manually, the
// installer is fetched, and on the user's consent started before this program unloads. The server
// alone decides whether there is a newer version.
//
// A package is checked whole before anything is swapped (see UpdatePackage.h); once swapped, the new
// programs must start and report their version before this one unloads, else the old files are put
// back. Updates come only over https://.
//
// Where the program's folder is not writable by the user (a system-wide installation, which the
// package manager updates), the automatic check says so once per run and downloads nothing.

#include "app/UserInterface.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class TActiveKeys;
struct TInstallerDownload;
struct TSwappedFile;
struct TUpdatePolicy;

// How the self-update reaches its owner.
struct TSelfUpdateHost {
    // Runs AStep on the thread that owns the key list and the window (the restart reads the active
    // keys there, with the key list locked; the manual check asks the user there); empty: at once,
    // on the calling thread. A step that is dropped instead (the program unloading) is not run.
    std::function<void(std::function<void()> AStep)> RunOnOwnerThread;
    // Ends the program as "Вигрузити" does.
    std::function<void()> Unload;
};

class TSelfUpdate {
public:
    // How long a new program may take to report its version.
    static constexpr std::chrono::seconds ReportTimeout{10};

    // AKeys: the active keys whose unsaved passwords go to the new instance; none for a client of the
    // companion service. AExePath: the running program, whose folder holds the executables to swap.
    TSelfUpdate(IUserInterface& AUserInterface, std::shared_ptr<TActiveKeys> AKeys, bool AServiceClient,
                std::string AExePath, TSelfUpdateHost AHost);
    // Waits for a manual check's download still running.
    ~TSelfUpdate();
    TSelfUpdate(const TSelfUpdate&) = delete;
    TSelfUpdate& operator=(const TSelfUpdate&) = delete;

    void SetHost(TSelfUpdateHost AHost) { FHost = std::move(AHost); }
    const TSelfUpdateHost& Host() const { return FHost; }

    // Starts the loop on a long task of the shared pool; it ends when the program unloads.
    void StartAutoUpdateLoop();
    // The loop's check. True when the package was installed and the new program started; the loop
    // then ends, as the program unloads.
    bool CheckNewVersion();
    // The link "Перевірити оновлення", on the owner's thread. With an owner's thread to come back to,
    // the installer is fetched on a task of the shared pool while the window stays disabled, and the
    // boxes, the installer's start and the unload follow on the owner's thread. A call while one
    // check runs does nothing.
    void CheckNewInst();
    // The password hand-over text of the active keys whose password is not saved; "" when none.
    std::string BuildPasswordHandover() const;

    // "https://" host + "/korvel/download?version=" + the program's version, on the production or
    // the test web server as the mode is. Throws when that server's address is not an https:// one.
    static std::string DownloadUrl();
    // The signer and the running version that update packages are held to.
    static TUpdatePolicy Policy();

private:
    bool ProgramFolderWritable();
    // True when the program was replaced and the new one started.
    bool InstallPackage(const std::string& APackage);
    // Throws unless each swapped program runs with --version and names itself and AVersion (any
    // version when "", a package without a manifest).
    void CheckSwappedProgramsReport(const std::vector<TSwappedFile>& ASwapped, const std::string& AVersion) const;
    // Runs the restart on the owner's thread and waits for it: true when the new program started.
    bool RestartOnOwnerThread();
    // Steps on the owner's thread: the hand-over, the lock released, the new program, the unload.
    // False, logged, when the new program could not be started.
    bool Restart();
    // The manual check after its download, on the owner's thread.
    void FinishNewInst(const TInstallerDownload& ADownload);
    std::string ProgramFolder() const;
    std::string NewProgramPath() const;

    IUserInterface& FUserInterface;
    std::shared_ptr<TActiveKeys> FKeys;
    bool FServiceClient;
    std::string FExePath;
    TSelfUpdateHost FHost;
    bool FFolderRefusalLogged = false;  // the loop's thread only
    bool FManualCheckRunning = false;   // the owner's thread only
    std::future<void> FManualDownload;  // ready once the manual check's pool task has ended
};

}  // namespace korvel
