// korvel_start_bench: the headless agent (korvelctl agent, a process of its own) from its start to the
// announcement of its last key, and its memory once idle, against servers of its own on 127.0.0.1
// (Redis, the maker's web server over HTTPS, a time-stamp authority).
//
//   start     korvelctl agent with --keys PKCS#12 keys (100): seconds from the process's start to the
//             last IDENTIFY on the identify channel. The agent waits its fixed 500 ms start-up timer
//             before it loads keys; that wait is shown apart, and the target leaves it out. The
//             reachability check of the maker's API server is switched off: no network waits.
//   idle RSS  korvelctl agent with one key, 2 s after its IDENTIFY: resident memory, started as the
//             menu entry, the autostart entry and the service's unit start the programs (with
//             their launch environment), and bare, as from a shell.
//
// Each figure is the median of --runs runs (3). Lines beginning "target" compare with the limits of
// the speed work. With KORVEL_BENCH_AGENT_LOG set, each agent's log is printed to stderr when it ends;
// KORVEL_BENCH_KORVELCTL names another korvelctl to start (an earlier build, to compare with).

#include "BenchOptions.h"
#include "ProcStatus.h"

#include "app/ProgramCore.h"
#include "fixtures/AgentEnvironment.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "foundation/AutoRun.h"
#include "foundation/Param.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvel::bench {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr double StartLimitSeconds = 0.3;
constexpr double IdleRssLimitMb = 15.0;

constexpr const char* Usage = "usage: korvel_start_bench [--keys N] [--runs N]\n"
                              "  --keys  PKCS#12 keys of the start-up figure (default 100)\n"
                              "  --runs  runs per figure, the median shown (default 3)\n";

struct TOptions {
    std::size_t Keys = 100;
    std::size_t Runs = 3;
};

TOptions ParseOptions(int AArgc, char** AArgv)
{
    TOptions options;
    ForEachOption(AArgc, AArgv, Usage, [&](const std::string& AName, const std::string& AValue) {
        if (AName == "--keys")
            options.Keys = PositiveNumber(AValue, Usage);
        else if (AName == "--runs")
            options.Runs = PositiveNumber(AValue, Usage);
        else
            return false;
        return true;
    });
    return options;
}

std::string AgentProgram()
{
    const char* other = std::getenv("KORVEL_BENCH_KORVELCTL");
    return other && *other ? other : KORVELCTL_PATH;
}

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

class TStartBench {
public:
    explicit TStartBench(std::size_t AKeys) : FEnvironment(FDir.Path() / "environment", KORVEL_SIGN_LIBRARY)
    {
        FEnvironment.MakeKeys(AKeys);
        TParam::WriteValue("IS_DISABLED_CHECK_INTERNET", "true");
    }

    // Seconds from the agent's start to the IDENTIFY of its AKeys-th key.
    double StartToLastIdentify(std::size_t AKeys)
    {
        test::RedisSubscriber identify(FEnvironment.Redis(), "korvel_database_identify");
        const auto start = TClock::now();
        test::ChildProcess agent(AgentProgram(), AgentArguments(AKeys));
        if (identify.WaitFor(AKeys, 120000).size() < AKeys)
            throw std::runtime_error("the agent did not announce its " + std::to_string(AKeys) + " keys");
        const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
        Stop(agent);
        return seconds;
    }

    // The resident memory in MB of the agent with one key, 2 s after its IDENTIFY, started with the
    // launch environment or without it.
    double IdleRssMb(bool ALaunched)
    {
        const std::string launch = LaunchEnvironment;
        const std::size_t equals = launch.find('=');
        test::EnvGuard environment(launch.substr(0, equals), ALaunched ? launch.substr(equals + 1) : "");
        test::RedisSubscriber identify(FEnvironment.Redis(), "korvel_database_identify");
        test::ChildProcess agent(AgentProgram(), AgentArguments(1));
        if (identify.WaitFor(1, 120000).empty())
            throw std::runtime_error("the agent did not announce its key");
        std::this_thread::sleep_for(2s);
        const long kilobytes = ProcStatus(agent.Pid(), "VmRSS");
        Stop(agent);
        return static_cast<double>(kilobytes) / 1024.0;
    }

private:
    std::vector<std::string> AgentArguments(std::size_t AKeys) const
    {
        std::vector<std::string> args = {"agent"};
        for (std::size_t i = 0; i < AKeys; ++i) {
            const test::DemoKey& key = FEnvironment.Keys()[i];
            args.insert(args.end(), {"--key", "--creator", FEnvironment.AuthorityName(), "--file", key.File.string(),
                                     "--password-file", FEnvironment.PasswordFile().string()});
        }
        return args;
    }

    static void Stop(test::ChildProcess& AAgent)
    {
        AAgent.Signal(SIGTERM);
        const test::ProcessResult result = AAgent.Wait(60000);
        if (result.ExitCode != 0)
            throw std::runtime_error("the agent ended with " + std::to_string(result.ExitCode) + ":\n" + result.Err);
        if (std::getenv("KORVEL_BENCH_AGENT_LOG"))
            std::fprintf(stderr, "%s", result.Err.c_str());
    }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    test::EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    test::EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    test::EnvGuard FRuntimeFolder{"XDG_RUNTIME_DIR", FDir.Folder()};
    test::AgentEnvironment FEnvironment;
};

void PrintTarget(const char* AName, double AValue, const char* AUnit, double ALimit)
{
    std::printf("target  %-44s %7.3f %-2s  limit <= %.3g %-2s  ratio %.2f  %s\n", AName, AValue, AUnit, ALimit, AUnit,
                AValue / ALimit, AValue <= ALimit ? "met" : "NOT MET");
}

int Run(const TOptions& AOptions)
{
    TStartBench bench(AOptions.Keys);
    const double tick = std::chrono::duration<double>(TProgramCore::FirstLoadKeysTick).count();
    std::vector<double> starts, rss, bareRss;
    for (std::size_t run = 0; run < AOptions.Runs; ++run) {
        starts.push_back(bench.StartToLastIdentify(AOptions.Keys));
        rss.push_back(bench.IdleRssMb(true));
        bareRss.push_back(bench.IdleRssMb(false));
    }
    const double start = Median(starts);
    std::printf("korvelctl agent on 127.0.0.1, medians of %zu runs:\n", AOptions.Runs);
    std::printf("  start to the last of %zu IDENTIFY  %.3f s, of which the fixed start-up timer %.3f s\n",
                AOptions.Keys, start, tick);
    std::printf("  idle RSS with 1 key               %.1f MB as launched (%s), %.1f MB bare\n", Median(rss),
                LaunchEnvironment, Median(bareRss));
    PrintTarget(("start to last IDENTIFY, " + std::to_string(AOptions.Keys) + " keys, no timer").c_str(), start - tick,
                "s", StartLimitSeconds);
    PrintTarget("idle RSS of the headless agent, 1 key", Median(rss), "MB", IdleRssLimitMb);
    return 0;
}

}  // namespace
}  // namespace korvel::bench

int main(int AArgc, char** AArgv)
{
    return korvel::bench::RunBenchMain("korvel_start_bench",
                                       [&] { return korvel::bench::Run(korvel::bench::ParseOptions(AArgc, AArgv)); });
}
