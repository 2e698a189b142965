// SIGN round trips through the whole agent in this process (its subscription, its request
// handling, real signers over the real signing library, its replies), beside the raw Redis limit
// of the same connection pattern, against a redis-server of their own on loopback and measured in
// the same run.
//
//   raw hiredis  a bare subscriber answers each request with a new connection + AUTH +
//                CLIENT SETNAME + PUBLISH; no envelope, no signature.
//   1 key        one active key and one key record: every request is signed on the subscription
//                thread, one after another.
//   N keys       N active keys and N key records: above 20 records each request is signed on a pool
//                task of its own; the requests take the keys in turn.

#include "InProcessAgent.h"
#include "LatencySummary.h"
#include "ProcStatus.h"
#include "RawResponder.h"
#include "RoundTrips.h"
#include "SignSeries.h"

#include "channel/RedisChannel.h"
#include "foundation/Base64.h"
#include "foundation/Guid.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/SecretScrambler.h"
#include "foundation/WorkerPool.h"

#include "fixtures/AgentEnvironment.h"
#include "fixtures/TempDir.h"

#include "BenchOptions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::bench {
namespace {

using namespace std::chrono_literals;

// These are the warm-up round trips per path before any measured row. WarmUpCount raises this to
// the key count, so that with keys taken in turn every key is used at least once before measuring.
constexpr std::size_t WarmUpRoundTrips = 40;
constexpr std::size_t MessagesShown = 20;

// These are the command-line defaults. Each field is changed only by its own option, every number
// must be positive, and each InFlight value gives one group of rows.
struct TOptions {
    std::size_t Count = 2000;
    std::size_t Keys = 21;
    std::vector<int> InFlight{1, 8};
    std::int64_t SignType = 1;
    std::size_t DataBytes = 256;
    std::size_t Runs = 3;
};

const char* Usage = "usage: korvel_agent_bench [--count N] [--keys N] [--in-flight N[,N...]] [--sign-type 1|4]\n"
                    "                          [--data BYTES] [--runs N]\n"
                    "  --count      round trips per row (default 2000)\n"
                    "  --keys       active keys of the many-keys rows (default 21; above 20 requests go to the pool)\n"
                    "  --in-flight  requests outstanding at once, one group of rows each (default 1,8)\n"
                    "  --sign-type  1 CAdES-BES (default) or 4 CAdES-T, which adds a time-stamp round trip\n"
                    "  --data       bytes of data signed (default 256)\n"
                    "  --runs       runs of every row, the one of median rate shown (default 3)\n";

// ForEachOption hands over name and value pairs. Returning false for an unknown name makes it
// throw with the usage text, and a bad number throws from PositiveNumber.
TOptions ParseOptions(int AArgc, char** AArgv)
{
    TOptions options;
    ForEachOption(AArgc, AArgv, Usage, [&](const std::string& AName, const std::string& AValue) {
        if (AName == "--count") {
            options.Count = PositiveNumber(AValue, Usage);
        } else if (AName == "--keys") {
            options.Keys = PositiveNumber(AValue, Usage);
        } else if (AName == "--runs") {
            options.Runs = PositiveNumber(AValue, Usage);
        } else if (AName == "--data") {
            options.DataBytes = PositiveNumber(AValue, Usage);
        } else if (AName == "--sign-type") {
            options.SignType = static_cast<std::int64_t>(PositiveNumber(AValue, Usage));
            // The value is checked in two steps, first positive and then 1 or 4. So "0" fails in
            // PositiveNumber and "2" fails here.
            if (options.SignType != 1 && options.SignType != 4)
                throw std::invalid_argument("--sign-type takes 1 or 4\n" + std::string(Usage));
        } else if (AName == "--in-flight") {
            // A given list replaces the defaults rather than adding to them, so "--in-flight 2,16"
            // gives {2, 16}. An empty item, as in "1,,4", fails as not positive.
            options.InFlight.clear();
            std::istringstream list(AValue);
            for (std::string item; std::getline(list, item, ',');)
                options.InFlight.push_back(static_cast<int>(PositiveNumber(item, Usage)));
        } else {
            return false;
        }
        return true;
    });
    return options;
}

// Data of ABytes bytes as a signing request carries it: base64.
std::string RequestData(std::size_t ABytes)
{
    // Byte i is 'a' + (i*7 + 3) mod 26, so the document starts "dkry" and holds only lowercase
    // letters. The base64 text returned is about a third longer than ABytes.
    std::string document(ABytes, ' ');
    for (std::size_t i = 0; i < ABytes; ++i)
        document[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
    return Base64EncodeLine(document);
}

// The messages of the log lines that tell of a failure (a reply not sent, the subscription lost, a
// request or a signature refused, a key not activated), without their time stamps.
std::vector<std::string> FailureMessages(const TLogWindowLines& ALog)
{
    // A line is collected when any of these substrings appears anywhere in it. A line that holds
    // several of them is still collected once.
    static const char* const Markers[] = {"SendData (", "Зник зв'язок", "OnMessage", "ActivateKey",
                                          "SignData",   "Помилка",      "Не вдалося"};
    std::vector<std::string> messages;
    std::istringstream text(ALog.Text());
    for (std::string line; std::getline(text, line);) {
        // The carriage return left by CRLF line ends is stripped, so that equal messages compare
        // equal when they are counted.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto marked = [&](const char* AMarker) { return line.find(AMarker) != std::string::npos; };
        if (std::any_of(std::begin(Markers), std::end(Markers), marked)) {
            // Everything up to and including the first ": " is dropped, so "T: SendData (x)" is
            // kept as "SendData (x)". A line without ": " is kept whole.
            const std::size_t stamp = line.find(": ");
            messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
    }
    return messages;
}

// Each distinct message once, in the order first logged, with how often it came.
void PrintFailureMessages(const std::vector<std::string>& AMessages)
{
    if (AMessages.empty())
        return;
    // A linear search keeps first-logged order. With messages [a, b, a] the list becomes (a, 2),
    // (b, 1).
    std::vector<std::pair<std::string, std::size_t>> distinct;
    for (const std::string& message : AMessages) {
        const auto known =
            std::find_if(distinct.begin(), distinct.end(), [&](const auto& AEntry) { return AEntry.first == message; });
        if (known == distinct.end())
            distinct.emplace_back(message, 1);
        else
            ++known->second;
    }
    // The header counts every collected line. At most MessagesShown distinct messages follow,
    // chosen by first appearance and not by frequency.
    std::printf("\n%zu log lines tell of failures:\n", AMessages.size());
    for (std::size_t i = 0; i < std::min(distinct.size(), MessagesShown); ++i)
        std::printf("  %5zu x %s\n", distinct[i].second, distinct[i].first.c_str());
    if (distinct.size() > MessagesShown)
        std::printf("  ... and %zu more\n", distinct.size() - MessagesShown);
}

std::size_t WarmUpCount(const TOptions& AOptions)
{
    // The defaults give max(40, 21) = 40, and --keys 100 gives 100.
    return std::max(WarmUpRoundTrips, AOptions.Keys);
}

// This is the row label and also the key in the rate map, so for one key it must match the literal
// "1 key" that PrintTargets looks up.
std::string KeysPath(std::size_t AKeyCount)
{
    return std::to_string(AKeyCount) + (AKeyCount == 1 ? " key" : " keys");
}

void PrintIntroduction(const TOptions& AOptions, int ARedisPort)
{
    std::printf("SIGN round trips through the agent in this process against a redis-server of its own on\n"
                "127.0.0.1:%d, on a machine with %u cores. The agent is the program's subscription, request\n"
                "handling and signers over the real signing library, with P-256 demo keys.\n",
                ARedisPort, std::thread::hardware_concurrency());
    std::printf("  %-12s the yardstick: the same connection pattern per reply, nothing of the program.\n",
                "raw hiredis");
    std::printf("  %-12s 1 active key, 1 key record: each request signed on the subscription thread.\n", "1 key");
    // The second sentence follows TInProcessAgent::RequestsOnPool for the chosen key count.
    std::printf("  %-12s %zu active keys, %zu key records, taken in turn: each request signed\n"
                "  %-12s %s.\n",
                KeysPath(AOptions.Keys).c_str(), AOptions.Keys, AOptions.Keys, "",
                TInProcessAgent::RequestsOnPool(AOptions.Keys)
                    ? "on a pool task of its own"
                    : "on the subscription thread (no pool with 20 records or fewer, or with SKIP_THREAD)");
    if (AOptions.SignType == 1)
        std::printf("Signature type 1 (CAdES-BES), no content time-stamp. Type 4 (--sign-type 4) adds a round\n"
                    "trip to the time-stamp authority for every signature.\n");
    else
        std::printf("Signature type 4 (CAdES-T), no content time-stamp: every signature waits for a time stamp\n"
                    "of the local time-stamp authority.\n");
    std::printf("Data %zu bytes; %zu round trips per row after %zu warm-up round trips per path; each row is\n"
                "the median by rate of %zu runs. cpu: the share of all the machine's processors busy during the\n"
                "row (Redis, the requester and the agent together); cpu ms: their processor time per round\n"
                "trip. No path can pass %u cores / cpu ms round trips a second.\n\n",
                AOptions.DataBytes, AOptions.Count, WarmUpCount(AOptions), AOptions.Runs,
                std::thread::hardware_concurrency());
}

double Rate(const TRoundTripResult& ARun)
{
    // Round trips per second over the series' wall time: 2000 latencies in 4 s give 500.
    return static_cast<double>(ARun.Latencies.size()) / std::chrono::duration<double>(ARun.WallTime).count();
}

// The run of median rate among runs of one row.
TRoundTripResult MedianRun(std::vector<TRoundTripResult> ARuns)
{
    // Runs are sorted by rate and the middle index is taken. Three runs give index 1, and four
    // runs give index 2, the faster of the two middle ones. --runs is never zero.
    std::sort(ARuns.begin(), ARuns.end(),
              [](const TRoundTripResult& A, const TRoundTripResult& B) { return Rate(A) < Rate(B); });
    return std::move(ARuns[ARuns.size() / 2]);
}

void PrintTarget(const std::string& AName, double ARatio, double ALimit)
{
    // A ratio equal to the limit counts as met.
    std::printf("target  %-50s ratio %.2f  limit >= %.2f  %s\n", AName.c_str(), ARatio, ALimit,
                ARatio >= ALimit ? "met" : "NOT MET");
}

void PrintRow(const std::string& APath, int AInFlight, const TRoundTripResult& AResult, std::size_t AUnsigned)
{
    std::printf("%s", SummaryRow(APath, AInFlight, Summarise(AResult.Latencies, AResult.WallTime)).c_str());
    // A negative MachineBusy leaves both cpu columns out of the row.
    if (AResult.MachineBusy >= 0) {
        // Processor time of the whole machine per round trip: a rate above cores / this is out of reach.
        const double cpuMs = AResult.MachineBusy * std::thread::hardware_concurrency() *
                             std::chrono::duration<double, std::milli>(AResult.WallTime).count() /
                             static_cast<double>(AResult.Latencies.size());
        // For example, 0.25 busy on 8 cores over 4000 ms for 2000 round trips prints 25% and 4.000
        // ms, a ceiling of 8 / 4 ms = 2000 round trips a second.
        std::printf(" %6.0f%% %8.3f", AResult.MachineBusy * 100, cpuMs);
    }
    if (AUnsigned > 0)
        std::printf("  %zu replies without a signature", AUnsigned);
    std::printf("\n");
    // The output is flushed after each row, so rows appear as they are measured even when stdout
    // is buffered.
    std::fflush(stdout);
}

// The environment, the agent, the yardstick and the business server's side, for one run.
class TAgentBench {
public:
    // Members are built in declaration order, not in the order written here. FEnvironment must
    // come first because FAgent, FRaw and FRequester take its keys or port, and FRawChannel and
    // FPassword must come before FRaw. FOptions is a reference, so the caller's TOptions must
    // outlive the bench.
    TAgentBench(const std::filesystem::path& AFolder, const TOptions& AOptions)
        : FOptions(AOptions), FEnvironment(AFolder, KORVEL_SIGN_LIBRARY),
          FPassword(DecipherStoredSecret(TParam::GetRedisPassword())),
          FAgent(FEnvironment, FEnvironment.MakeKeys(AOptions.Keys)),
          FRawChannel(TRedisChannel::ChannelPrefix + std::string("raw-") + NewGuidText()),
          FRaw(FEnvironment.RedisPort(), FPassword, FRawChannel),
          FRequester(FEnvironment.RedisPort(), FPassword, 30000ms), FData(RequestData(AOptions.DataBytes))
    {
    }

    // Prints the table; the number of replies that failed.
    std::size_t Run()
    {
        PrintIntroduction(FOptions, FEnvironment.RedisPort());
        const std::size_t warmUp = WarmUpCount(FOptions);
        // Each path gets one warm-up series with one request in flight. The results and unsigned
        // counts are discarded, so they do not add to the count returned here.
        RawSeries(warmUp, 1);
        AgentSeries(1, warmUp, 1);
        AgentSeries(FOptions.Keys, warmUp, 1);

        std::size_t failures = 0;
        std::printf("%s %7s %8s\n", SummaryHeader().c_str(), "cpu", "cpu ms");
        // This map holds median rates keyed by (row label, in flight) for PrintTargets. The raw
        // row is stored as "raw", although it prints as "raw hiredis".
        std::map<std::pair<std::string, int>, double> rates;
        for (const int inFlight : FOptions.InFlight) {
            std::vector<TRoundTripResult> raw;
            for (std::size_t run = 0; run < FOptions.Runs; ++run)
                raw.push_back(RawSeries(FOptions.Count, inFlight));
            const TRoundTripResult rawMedian = MedianRun(std::move(raw));
            rates[{"raw", inFlight}] = Rate(rawMedian);
            PrintRow("raw hiredis", inFlight, rawMedian, 0);
            // At each in-flight value the 1-key path is measured first, then the N-key path. With
            // --keys 1 both passes use the label "1 key", so the second pass overwrites the first
            // one's rate.
            for (const std::size_t keys : {std::size_t{1}, FOptions.Keys}) {
                std::vector<TRoundTripResult> runs;
                for (std::size_t run = 0; run < FOptions.Runs; ++run) {
                    auto [result, unsignedReplies] = AgentSeries(keys, FOptions.Count, inFlight);
                    // Unsigned replies from every run are counted, not only those of the median
                    // run that is shown.
                    failures += unsignedReplies;
                    runs.push_back(std::move(result));
                }
                const TRoundTripResult median = MedianRun(std::move(runs));
                rates[{KeysPath(keys), inFlight}] = Rate(median);
                PrintRow(KeysPath(keys), inFlight, median, 0);
            }
        }
        PrintTargets(rates);
        PrintRequestCpu();
        // The pool's thread count is read after every series, PrintRequestCpu's included.
        const std::size_t threads = TWorkerPool::Shared().ThreadCount();
        std::printf("\nThe worker pool holds %zu thread%s after the run; the time-stamp authority answered %zu\n"
                    "requests (%zu of them the keys' test signatures at activation).\n",
                    threads, threads == 1 ? "" : "s", FEnvironment.Tsa().QueryCount(), FOptions.Keys);
        if (FRaw.Failures() > 0)
            std::printf("The raw responder failed %zu times.\n", FRaw.Failures());
        // The count returned covers failed replies only. Failure lines in the log are judged by
        // the caller.
        return failures + FRaw.Failures();
    }

private:
    // The targets, for the rows that were measured.
    void PrintTargets(const std::map<std::pair<std::string, int>, double>& ARates) const
    {
        // The lambda returns -1 when either row is missing, which happens for any in-flight value
        // not given with --in-flight. The targets below skip such ratios.
        const auto ratio = [&](const std::string& APath, const std::string& ABase, int AInFlight) {
            const auto path = ARates.find({APath, AInFlight});
            const auto base = ARates.find({ABase, AInFlight});
            return path == ARates.end() || base == ARates.end() ? -1.0 : path->second / base->second;
        };
        std::printf("\n");
        // These are fixed targets: 1 key must reach 0.9 of raw at 1 in flight and 0.8 at 8. With
        // --in-flight 4 alone, neither target is printed.
        for (const auto& [inFlight, limit] : {std::pair{1, 0.9}, std::pair{8, 0.8}})
            if (const double r = ratio("1 key", "raw", inFlight); r >= 0)
                PrintTarget("1 key / raw hiredis, " + std::to_string(inFlight) + " in flight", r, limit);
        // This target is checked only at 8 in flight and with more than one key. With --keys 1 the
        // N-key and 1-key rows share one map entry, so the ratio would always be 1.
        if (const double r = ratio(KeysPath(FOptions.Keys), "1 key", 8); r >= 0 && FOptions.Keys > 1)
            PrintTarget(KeysPath(FOptions.Keys) + " / 1 key, 8 in flight", r, 1.7);
    }

    // The agent's own processor time per request (its worker threads: the subscription, where a single
    // key signs, and the pool), for the default request (CAdES-T with a content time-stamp: two
    // round trips to the time-stamp authority, whose work in this process is not counted) and for a
    // CAdES-BES one. Median of the runs.
    void PrintRequestCpu()
    {
        // The count is a quarter of --count with a floor of 100: 2000 gives 500, and 200 gives
        // 100.
        const std::size_t count = std::max<std::size_t>(FOptions.Count / 4, 100);
        const auto perRequestMs = [&](std::int64_t ASignType, bool AContentTimeStamp) {
            std::vector<double> runs;
            for (std::size_t run = 0; run < FOptions.Runs; ++run) {
                // Each run goes back to a single key, since an earlier AgentSeries may have left
                // many keys active.
                FAgent.UseKeys(1);
                TSignSeries sign(FAgent.Serials(), 1, FData, ASignType, AContentTimeStamp);
                // This reads the processor seconds of the threads named WorkerThreadName before
                // and after the series. The difference × 1000 / count gives ms per request, so
                // 0.75 s over 500 requests is 1.5 ms.
                const double before = ThreadsCpuSeconds(TWorkerPool::WorkerThreadName);
                FRequester.Run(
                    {FAgent.RequestChannel(), NextKeyPrefix(), count, 1,
                     [&](const std::string& AKey) { return sign.Request(AKey); },
                     [&](const std::string& AKey, const std::string& AReply) { return sign.IsReply(AKey, AReply); }});
                runs.push_back((ThreadsCpuSeconds(TWorkerPool::WorkerThreadName) - before) * 1000 /
                               static_cast<double>(count));
            }
            std::sort(runs.begin(), runs.end());
            // The value returned is the median of the sorted per-run figures.
            return runs[runs.size() / 2];
        };
        // Both series pass their own sign type and content time-stamp flag, independent of
        // --sign-type.
        const double bes = perRequestMs(1, false);
        const double defaultRequest = perRequestMs(4, true);
        std::printf("\nProcessor time of the agent's threads per request (1 key, 1 in flight, %zu requests, median of\n"
                    "%zu runs): CAdES-BES %.3f ms, the default request (CAdES-T with a content time-stamp) %.3f ms.\n",
                    count, FOptions.Runs, bes, defaultRequest);
        const double ratio = defaultRequest / bes;
        // Unlike the other targets, this one is an upper bound: the default request may cost at
        // most twice the agent processor time of CAdES-BES.
        std::printf("target  %-50s ratio %.2f  limit <= 2.00  %s\n",
                    "default request / CAdES-BES, agent processor time", ratio, ratio <= 2.0 ? "met" : "NOT MET");
    }

    TRoundTripResult RawSeries(std::size_t ACount, int AInFlight)
    {
        // A request is the key, a space and the data. A reply counts only if it is exactly the
        // data, with no key.
        return FRequester.Run({FRawChannel, NextKeyPrefix(), ACount, AInFlight,
                               [this](const std::string& AKey) { return AKey + " " + FData; },
                               [this](const std::string&, const std::string& AReply) { return AReply == FData; }});
    }

    // The round trips with the first AKeyCount keys active, and how many replies had no signature.
    std::pair<TRoundTripResult, std::size_t> AgentSeries(std::size_t AKeyCount, std::size_t ACount, int AInFlight)
    {
        // The keys are activated before the series is built. TSignSeries gets the agent's serials,
        // AKeyCount and the --sign-type value.
        FAgent.UseKeys(AKeyCount);
        TSignSeries sign(FAgent.Serials(), AKeyCount, FData, FOptions.SignType);
        auto result = FRequester.Run(
            {FAgent.RequestChannel(), NextKeyPrefix(), ACount, AInFlight,
             [&](const std::string& AKey) { return sign.Request(AKey); },
             [&](const std::string& AKey, const std::string& AReply) { return sign.IsReply(AKey, AReply); }});
        // Unsigned() is read once Run has returned, so it covers every reply of the series.
        return {std::move(result), sign.Unsigned()};
    }

    // The pre-increment gives "bench-1-", "bench-2-" and so on, so keys from different series
    // never coincide.
    std::string NextKeyPrefix() { return "bench-" + std::to_string(++FSeries) + "-"; }

    const TOptions& FOptions;
    test::AgentEnvironment FEnvironment;
    std::string FPassword;
    TInProcessAgent FAgent;
    std::string FRawChannel;
    TRawResponder FRaw;
    TRequester FRequester;
    std::string FData;
    int FSeries = 0;
};

int Run(const TOptions& AOptions)
{
    // The program data, log folder and config home are all pointed into the temporary folder for
    // the run.
    test::TempDir dir;
    test::EnvGuard programData("KORVEL_PROGRAMDATA", dir.Folder() + "programdata/");
    test::EnvGuard logDir("KORVEL_LOG_DIR", dir.Folder());
    test::EnvGuard configHome("XDG_CONFIG_HOME", dir.Folder() + "config");
    // The log goes to lines kept here: nothing on the screen, no daily file beside the program.
    auto log = std::make_shared<TLogWindowLines>();
    TLog::AttachWindowLines(log);
    std::size_t failures = 0;
    try {
        // The bench is a temporary object. The agent and environment are destroyed before the log
        // is detached and read.
        failures = TAgentBench(dir.Path() / "environment", AOptions).Run();
    } catch (...) {
        TLog::DetachWindowLines();
        PrintFailureMessages(FailureMessages(*log));
        throw;
    }
    TLog::DetachWindowLines();
    const auto failureMessages = FailureMessages(*log);
    PrintFailureMessages(failureMessages);
    if (failures > 0)
        std::printf("%zu replies failed.\n", failures);
    // Exit status 0 needs both no failed replies and no failure lines in the log. Either one alone
    // gives 1.
    return failures == 0 && failureMessages.empty() ? 0 : 1;
}

}  // namespace
}  // namespace korvel::bench

int main(int AArgc, char** AArgv)
{
    // Options are parsed inside the body, so a bad option, thrown as std::invalid_argument, ends
    // in RunBenchMain's message and status 1.
    return korvel::bench::RunBenchMain("korvel_agent_bench",
                                       [&] { return korvel::bench::Run(korvel::bench::ParseOptions(AArgc, AArgv)); });
}
