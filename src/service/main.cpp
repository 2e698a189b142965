// korvelservice: the program's core in the service role, without a display. It holds the keys of the
// machine-wide key store, answers the server with them, and serves the local interface through
// which the users' programs manage those keys. SIGTERM (or SIGINT) ends it in order: every key
// deactivated, the library finalised, exit 0.

#include "service/LocalServer.h"
#include "service/ServiceKeys.h"
#include "service/ServiceRouter.h"
#include "service/ServiceUserInterface.h"

#include "app/HeadlessStart.h"
#include "app/ProgramCore.h"
#include "app/ServiceClient.h"
#include "app/ServiceToken.h"
#include "foundation/AppConfig.h"
#include "foundation/BrokenPipe.h"
#include "foundation/CoreDumps.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"
#include "foundation/ProcessMemory.h"
#include "foundation/ProgramFolders.h"
#include "foundation/StopSignals.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

using namespace korvel;

int RunService()
{
    // LOG requests are answered from the daily log file: its folder must exist from the start.
    std::error_code ignored;
    std::filesystem::create_directories(GetExeFolder(), ignored);
    const TStopSignals stopSignals;
    TServiceUserInterface user;
    TNoServiceClient noService;
    TProgramCore core(user, noService, {}, nullptr);
    core.Create();

    TServiceKeys keys(core.Registry().Store(), core.Keys());
    // AUTH when it is set (read afresh for each request), else the service's own token.
    const std::string token = EnsureServiceToken();
    const TServiceRouter router(keys, [token] { return RequiredServiceAuthorization(token); });
    TLocalServer server(router);
    const int port = TLocalServer::PortOf(TParam::GetServiceUrl());
    try {
        server.Start(port);
    } catch (const std::exception& error) {
        TLog::Log(error.what());
        std::cerr << error.what() << std::endl;
        return 1;
    }
    TLog::Log("Service API: 127.0.0.1:" + std::to_string(port));
    std::cout << "Service ID: " << AppConfig().acSessionId << std::endl;
    std::cout << "Приймає з'єднання на 127.0.0.1:" << port << std::endl;

    if (LoadKeysWhenReachable(core, stopSignals)) {
        std::cout << "Ключі завантажено, активних: " << core.Keys()->Count() << std::endl;
        // What loading the keys parsed is freed; the service now idles, mostly.
        ReleaseFreeMemory();
        while (stopSignals.Wait(std::chrono::seconds(60)) == 0)
            ReleaseFreeMemory();
    }
    std::cout << "Stopping" << std::endl;
    // No client holds the end up: nothing new is taken, the keys go, then the connections close.
    server.StopAccepting();
    core.UnloadProgram();
    server.Stop();
    core.Destroy();
    return 0;
}

// --version and --help are answered without starting anything; the service takes no other argument.
int AnswerArguments(int AArgCount, char** AArgs)
{
    const std::string_view argument = AArgCount == 2 ? AArgs[1] : "";
    if (argument == "--version") {
        std::cout << "korvelservice " << GetAppVersion() << '\n';
        return 0;
    }
    std::ostream& out = argument == "--help" ? std::cout : std::cerr;
    out << "usage: korvelservice\n       korvelservice --version | --help\n"
           "Runs the companion service on the machine-wide folder (KORVEL_PROGRAMDATA, default /var/lib/korvel/).\n";
    return argument == "--help" ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    TurnOffCoreDumps();
    if (argc > 1)
        return AnswerArguments(argc, argv);
    IgnoreBrokenPipe();
    // The store and the logs are shared with the service's group, never with everyone.
    ::umask(0007);
    try {
        return RunService();
    } catch (const std::exception& error) {
        TLog::Log(std::string("korvelservice: ") + error.what());
        std::cerr << "korvelservice: " << error.what() << std::endl;
        return 1;
    }
}
