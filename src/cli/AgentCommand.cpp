// korvelctl agent: the program without its window. It starts as the program starts (identity, library, channel),
// loads the user's key store and activates the keys marked for the start (a saved password and auto-start, or a
// password handed over in KORVEL_HANDOVER), plus any keys given on the command line (not saved), answers requests
// until SIGINT or SIGTERM, and then shuts down as the program does: every key deactivated, the library finalised.
// Like the program, it holds the user's single-instance lock: one program per user holds the user's keys.

#include "CommandLineUserInterface.h"
#include "CommandOptions.h"
#include "CommandRegistry.h"
#include "ConsoleLog.h"
#include "KeyOptions.h"

#include "app/HeadlessStart.h"
#include "app/ParallelKeyProofs.h"
#include "app/ProgramCore.h"
#include "app/ServiceClient.h"
#include "channel/SignEvent.h"
#include "foundation/AppConfig.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"
#include "foundation/ProcessMemory.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SingleInstance.h"
#include "foundation/StopSignals.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>

namespace korvel::cli {

namespace {

int RunAgent(const std::vector<std::string>& AArgs);

// How often the log kept for LOG requests is checked for its size, as the window checks its pane.
constexpr std::chrono::seconds LogPaneCheck{60};

// Each key's options follow a "--key" of their own.
const std::string AgentUsage = std::string("agent [--key ") + KeyOptionsUsage + "]...";

const TCommandGroup AgentGroup{
    "agent", AgentUsage, RunAgent,
    "agent\trun the agent without a window: activate the keys given with --key (without any: the saved keys "
    "marked for the start) and answer the business server's requests until SIGTERM or SIGINT"};

// The arguments of each "--key" group.
std::vector<std::vector<std::string>> KeyGroups(const std::vector<std::string>& AArgs)
{
    std::vector<std::vector<std::string>> groups;
    for (const std::string& arg : AArgs) {
        if (arg == "--key")
            groups.emplace_back();
        else if (groups.empty())
            throw EUsage("очікувався --key, а не \"" + arg + "\"");
        else
            groups.back().push_back(arg);
    }
    return groups;
}

// The keys given on the command line, each with its media resolved; nothing for one that cannot be.
std::vector<std::optional<TPrivateKey>> ResolveGivenKeys(const std::vector<TPrivateKey>& AKeys)
{
    std::vector<std::optional<TPrivateKey>> resolved;
    for (std::size_t index = 0; index < AKeys.size(); ++index) {
        try {
            TPrivateKey key = AKeys[index];
            ResolveKeyMedia(key);
            resolved.emplace_back(std::move(key));
        } catch (const std::exception& error) {
            TLog::Log("LoadKey(" + std::to_string(index + 1) + "): " + error.what());
            resolved.emplace_back();
        }
    }
    return resolved;
}

// The keys given on the command line, activated beside those of the store, in their order; key
// files and cloud keys are loaded side by side ahead. Gives how many became active.
std::size_t ActivateGivenKeys(TProgramCore& ACore, const std::vector<TPrivateKey>& AKeys)
{
    const std::vector<std::optional<TPrivateKey>> keys = ResolveGivenKeys(AKeys);
    std::vector<std::optional<TPrivateKey>> aside(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index)
        if (keys[index] && CanBeProvenAside(*keys[index]))
            aside[index] = keys[index];
    TParallelKeyProofs proofs(std::move(aside));
    std::size_t active = 0;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (!keys[index])
            continue;
        try {
            std::string serial;
            TKeyCertificateData certificate;
            const bool activated =
                proofs.Proves(index)
                    ? ACore.Commands().ActivateProvenKey(proofs.Take(index), false, serial, certificate)
                    : ACore.Commands().ActivateKey(*keys[index], false, serial, certificate);
            if (activated) {
                std::cout << "Активний ключ: " << serial << " " << certificate.FullName << std::endl;
                ++active;
            }
        } catch (const std::exception& error) {
            TLog::Log("LoadKey(" + std::to_string(index + 1) + "): " + error.what());
        }
    }
    return active;
}

int RunAgent(const std::vector<std::string>& AArgs)
{
    std::vector<TPrivateKey> keys;
    try {
        for (const auto& group : KeyGroups(AArgs))
            keys.push_back(ParseKeyOptions(group));
    } catch (const EUsage& error) {
        return ReportUsage(AgentGroup, error);
    }
    if (TParam::GetOnlyClientForService()) {
        std::cerr << "korvelctl agent: ключі тримає служба (ONLY_CLIENT_FOR_SERVICE)\n";
        return ExitFailure;
    }
    if (!CheckSingleInstance(SingleInstanceName(GetExeFolder() + "korvel", GetCurrentUserName()))) {
        std::cerr << "Програма вже запущена" << std::endl;
        return ExitFailure;
    }

    const TStopSignals stopSignals;
    TConsoleLog consoleLog;
    TCommandLineUserInterface user;
    TNoServiceClient service;
    TProgramCore core(user, service, {}, nullptr);
    core.Create();
    std::cout << "Session ID: " << AppConfig().acSessionId << std::endl;
    if (!LoadKeysWhenReachable(core, stopSignals))
        return ExitOk;
    const std::size_t given = ActivateGivenKeys(core, keys);
    TSignEvent::SetKeyCount(static_cast<int>(core.Registry().Count() + keys.size()));
    const std::size_t active = core.Keys()->Count();
    if (active == 0) {
        std::cerr << "korvelctl agent: не вдалося активувати жодного ключа\n";
        return ExitFailure;
    }
    std::cout << "Агент працює, активних ключів: " << active << " (у сховищі ключів " << core.Registry().Count()
              << ", заданих " << given << " з " << keys.size() << "); зупиняють SIGINT або SIGTERM" << std::endl;
    // What loading the keys parsed is freed; the agent now idles, mostly.
    ReleaseFreeMemory();
    int signal = 0;
    while ((signal = stopSignals.Wait(LogPaneCheck)) == 0) {
        consoleLog.ClearWhenFull();
        ReleaseFreeMemory();
    }
    std::cout << "Зупинка за сигналом " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
    return ExitOk;
}

}  // namespace

const TCommandGroup& AgentCommandGroup()
{
    return AgentGroup;
}

}  // namespace korvel::cli
