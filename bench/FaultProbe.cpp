// korvel_fault_probe: the agent (korvelctl agent, a process of its own) under the conditions that
// once broke it, with the figures that tell whether it holds:
//   steady    a steady 4 SIGN requests a second: replies per request, subscriptions on the agent's
//             channel, and how long SIGTERM takes while the traffic goes on;
//   restarts  the Redis server stopped and started again (down 0.5 s, 3 s, 10 s): how long after
//             its return the agent answers again;
//   burst     5,000 requests at once with 21 key records: the agent's threads and memory before,
//             at the peak and after 10 s idle;
//   big       one SIGN request with --megabytes of data: the agent's peak memory and what stays;
//   burst-big --count requests (40) of --megabytes (2) each, published back to back: how many were
//             answered once, outages logged, and whether a small request is answered afterwards;
//   renewal   --seconds (130, two subscription renewals) of requests of 0.5 to 2 MB every 125 ms:
//             how many were answered once across the renewals.
// Everything runs on 127.0.0.1 with servers of the probe's own.

#include "BenchConnection.h"
#include "BenchOptions.h"
#include "ProcStatus.h"

#include "channel/Envelope.h"
#include "fixtures/AgentEnvironment.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "foundation/Base64.h"
#include "foundation/Param.h"
#include "foundation/SecretScrambler.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace korvel::bench {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* Usage =
    "usage: korvel_fault_probe [--mode steady|restarts|burst|big|burst-big|renewal] [--seconds N] [--count N]\n"
    "                          [--megabytes N]\n"
    "  steady: --seconds of 4 requests a second (180); burst: --count requests (5000);\n"
    "  big: one request of --megabytes of data (10); burst-big: --count requests (40) of --megabytes (2);\n"
    "  renewal: --seconds (130) of requests of 0.5 to 2 MB, 8 a second\n";

// Seconds on the steady clock since AStart as a double (1250 ms gives 1.25), so a change of
// wall-clock time during a probe cannot bend the figures.
double SecondsSince(TClock::time_point AStart)
{
    return std::chrono::duration<double>(TClock::now() - AStart).count();
}

// Every reply on "korvel_database_probe-*", counted by request key; reconnects after a lost server.
class TReplyCounter {
public:
    // The thread starts in the body, after every member including FThread has been constructed, so
    // Listen never sees an unset field; counting is already under way when the constructor
    // returns.
    TReplyCounter(int APort, std::string APassword) : FPort(APort), FPassword(std::move(APassword))
    {
        FThread = std::thread([this] { Listen(); });
    }
    ~TReplyCounter()
    {
        // FStop is set before the connection is shut down: the shutdown ends Listen's inner loop,
        // and the outer loop must then see FStop, or it would reconnect and the join would wait
        // for a connection nobody ends.
        FStop = true;
        {
            std::lock_guard lock(FMutex);
            if (FConnection)
                FConnection->Shutdown();
        }
        FThread.join();
    }
    // A copy of the whole map taken under the lock, so callers can walk it while the listening
    // thread keeps counting.
    std::map<std::string, int> Counts()
    {
        std::lock_guard lock(FMutex);
        return FCounts;
    }
    // Zero for a key with no reply yet; find instead of operator[] so a lookup never adds an entry
    // to the counts.
    int CountOf(const std::string& AKey)
    {
        std::lock_guard lock(FMutex);
        const auto entry = FCounts.find(AKey);
        return entry == FCounts.end() ? 0 : entry->second;
    }

private:
    // Reconnect loop. Each pass opens a new connection and pattern-subscribes. It stores the
    // connection where the destructor can shut it down, then counts messages until NextMessage
    // yields none. Any exception, such as a stopped server in Restarts, is swallowed, and the loop
    // tries again, so the counts survive server restarts.
    void Listen()
    {
        while (!FStop) {
            try {
                auto connection = std::make_shared<TBenchConnection>(FPort, FPassword, 0ms);
                connection->PatternSubscribe("korvel_database_probe-*");
                {
                    std::lock_guard lock(FMutex);
                    FConnection = connection;
                }
                while (const auto message = connection->NextMessage()) {
                    std::lock_guard lock(FMutex);
                    // The channel without its "korvel_database_" prefix is the request's key: a
                    // reply on "korvel_database_probe-big" counts under "probe-big", the key
                    // Publish put in the request.
                    ++FCounts[message->Channel.substr(std::string("korvel_database_").size())];
                }
            } catch (const std::exception&) {
            }
            // A pause before each new connection attempt, so a stopped server is not polled in a
            // tight loop.
            std::this_thread::sleep_for(100ms);
        }
    }

    int FPort;
    std::string FPassword;
    // Atomic because the destructor's thread writes it while Listen reads it.
    std::atomic<bool> FStop{false};
    // Guards FConnection and FCounts, which the listening thread and the callers share.
    std::mutex FMutex;
    // Shared so the destructor can call Shutdown on the very connection Listen is blocked reading
    // from.
    std::shared_ptr<TBenchConnection> FConnection;
    std::map<std::string, int> FCounts;
    std::thread FThread;
};

// One agent under test with its own folders, Redis server and key records; main builds a fresh
// probe for each mode and calls one mode method on it. LogMentions and StopUnderTraffic end the
// agent, so each mode calls them last.
class TProbe {
public:
    // Order matters here. Keys are made first. The identify subscription exists before the agent
    // starts, so no announcement is missed. The agent gets one "--key" group of seven arguments
    // per key record. The constructor throws unless every key was announced within the WaitFor
    // limit.
    TProbe(std::size_t AKeys)
        : FEnvironment(FDir.Path() / "environment", KORVEL_SIGN_LIBRARY),
          FPassword(DecipherStoredSecret(TParam::GetRedisPassword()))
    {
        FEnvironment.MakeKeys(AKeys);
        test::RedisSubscriber identify(FEnvironment.Redis(), "korvel_database_identify");
        std::vector<std::string> args = {"agent"};
        for (const test::DemoKey& key : FEnvironment.Keys())
            args.insert(args.end(), {"--key", "--creator", FEnvironment.AuthorityName(), "--file", key.File.string(),
                                     "--password-file", FEnvironment.PasswordFile().string()});
        FAgent = std::make_unique<test::ChildProcess>(KORVELCTL_PATH, args);
        const auto announced = identify.WaitFor(AKeys, 120000);
        if (announced.size() < AKeys)
            throw std::runtime_error("the agent announced " + std::to_string(announced.size()) + " of " +
                                     std::to_string(AKeys) + " keys");
        // The first announcement's client_id names the agent's request channel and is also the
        // client name Subscriptions looks for.
        FClientId = nlohmann::json::parse(announced.front())["client_id"];
        // Every request carries the first key record's serial, whatever the number of keys.
        FSerial = FEnvironment.Keys().front().Serial;
        // The reply counter starts only once the agent is up, with the same deciphered password as
        // the publisher.
        FReplies = std::make_unique<TReplyCounter>(FEnvironment.RedisPort(), FPassword);
        std::this_thread::sleep_for(500ms);
    }

    // Publishes one request; false when the server cannot be reached.
    bool Publish(const std::string& AKey, const std::string& AData = "probe")
    {
        // The request is a SIGN with the serial, the key (which names the reply channel), a
        // checksum computed from the key, the data in base64 and is_request set.
        const std::string request =
            nlohmann::json{
                {"message_type", "SIGN"},      {"serial", FSerial}, {"key", AKey}, {"checksum", MessageChecksum(AKey)},
                {"data", Base64Encode(AData)}, {"is_request", true}}
                .dump();
        try {
            // The publisher connection is made lazily and dropped on any failure. After a server
            // restart the next call therefore opens a new connection instead of reusing a dead
            // one.
            if (!FPublisher)
                FPublisher = std::make_unique<TBenchConnection>(FEnvironment.RedisPort(), FPassword, 2000ms);
            FPublisher->Publish("korvel_database_" + FClientId, request);
            return true;
        } catch (const std::exception&) {
            FPublisher.reset();
            return false;
        }
    }

    // The number of Redis clients whose name equals the agent's client id, read as its
    // subscriptions; any failure, such as a stopped server, reads as 0.
    std::size_t Subscriptions() const
    {
        try {
            std::size_t count = 0;
            for (const std::string& name : FEnvironment.Redis().ClientNames())
                count += name == FClientId;
            return count;
        } catch (const std::exception&) {
            return 0;
        }
    }

    // ASeconds * 4 requests, 720 for 180 s, each at start + (i + 1) * 250 ms on an absolute
    // schedule, so the time spent publishing and polling Subscriptions adds no drift. Returns 1 if
    // any key got no reply or more than one.
    int Steady(std::size_t ASeconds)
    {
        std::vector<std::string> keys;
        std::size_t mostSubscriptions = 0;
        const auto start = TClock::now();
        for (std::size_t i = 0; i < ASeconds * 4; ++i) {
            keys.push_back("probe-steady-" + std::to_string(i));
            Publish(keys.back());
            // The subscription count is sampled after each request; only its peak and the count at
            // the end are printed.
            mostSubscriptions = std::max(mostSubscriptions, Subscriptions());
            std::this_thread::sleep_until(start + (i + 1) * 250ms);
        }
        // Three seconds for the last replies (and any second ones) before the tally.
        std::this_thread::sleep_for(3s);
        const TTally tally = Tally(keys);
        std::printf("steady: %zu requests in %zu s: %zu answered once, %zu not answered, %zu answered more than "
                    "once; at most %zu subscriptions, %zu at the end\n",
                    keys.size(), ASeconds, tally.Once, tally.Missing, tally.Repeated, mostSubscriptions,
                    Subscriptions());
        // StopUnderTraffic ends the agent, so it comes after the tally; its time does not enter
        // the exit code.
        const double stop = StopUnderTraffic();
        std::printf("steady: SIGTERM with traffic going on ended the agent in %.2f s\n", stop);
        return tally.Missing + tally.Repeated == 0 ? 0 : 1;
    }

    // For each outage of 0.5, 3 and 10 s, the server is stopped, left down and started again. Then
    // a fresh key is published about every 250 ms until one is answered or 120 s pass. Each outage
    // that is never answered, or answered more than 5 s after the return, adds one to the result,
    // which ranges from 0 to 3.
    int Restarts()
    {
        int failures = 0;
        for (const double down : {0.5, 3.0, 10.0}) {
            FEnvironment.Redis().Stop();
            std::this_thread::sleep_for(std::chrono::duration<double>(down));
            FEnvironment.Redis().Start();
            const auto back = TClock::now();
            double answered = -1;
            for (int i = 0; answered < 0 && SecondsSince(back) < 120; ++i) {
                // Keys are unique per outage and attempt ("probe-restart-0.500000-3" for the
                // fourth try after the 0.5 s outage), and only the current key is polled. A late
                // reply to an earlier attempt therefore does not count for it.
                const std::string key = "probe-restart-" + std::to_string(down) + "-" + std::to_string(i);
                // A failed publish is not checked: the loop simply waits out the 250 ms and tries
                // the next key, with Publish reconnecting.
                Publish(key);
                // Up to 25 polls of 10 ms each, 250 ms per attempt.
                for (int wait = 0; wait < 25 && answered < 0; ++wait) {
                    if (FReplies->CountOf(key) > 0)
                        answered = SecondsSince(back);
                    std::this_thread::sleep_for(10ms);
                }
            }
            std::printf("restarts: Redis down %.1f s: answered again %.2f s after its return\n", down, answered);
            // The comparison adds 1 for a failure and 0 otherwise.
            failures += answered < 0 || answered > 5;
        }
        return failures;
    }

    // After 2 s at rest, the agent's threads and resident size are read. All ACount requests are
    // then published unpaced. Every 100 ms the peaks are sampled and the answered burst keys
    // counted, until all are answered or 600 s pass. After 10 s idle the figures are read again.
    // ProcStatus gives -1 for any figure it cannot read.
    int Burst(std::size_t ACount)
    {
        const pid_t pid = FAgent->Pid();
        std::this_thread::sleep_for(2s);
        const long threadsBefore = ProcStatus(pid, "Threads"), rssBefore = ProcStatus(pid, "VmRSS");
        const auto start = TClock::now();
        for (std::size_t i = 0; i < ACount; ++i)
            Publish("probe-burst-" + std::to_string(i));
        long mostThreads = 0, mostRss = 0;
        std::size_t answered = 0;
        while (SecondsSince(start) < 600) {
            mostThreads = std::max(mostThreads, ProcStatus(pid, "Threads"));
            mostRss = std::max(mostRss, ProcStatus(pid, "VmRSS"));
            answered = 0;
            for (const auto& [key, count] : FReplies->Counts())
                answered += key.rfind("probe-burst-", 0) == 0;
            if (answered == ACount)
                break;
            std::this_thread::sleep_for(100ms);
        }
        const double took = SecondsSince(start);
        std::this_thread::sleep_for(10s);
        const long threadsAfter = ProcStatus(pid, "Threads"), rssAfter = ProcStatus(pid, "VmRSS");
        std::printf("burst: %zu requests with %zu key records, %zu answered in %.1f s\n", ACount,
                    FEnvironment.Keys().size(), answered, took);
        std::printf("burst: threads %ld before, %ld at most, %ld after 10 s idle\n", threadsBefore, mostThreads,
                    threadsAfter);
        std::printf("burst: RSS %ld kB before, %ld kB at most, %ld kB after 10 s idle (%+ld kB)\n", rssBefore, mostRss,
                    rssAfter, rssAfter - rssBefore);
        return answered == ACount ? 0 : 1;
    }

    // AMegabytes << 20 bytes of data (10 gives 10485760). VmHWM is the resident peak, so peak
    // minus peakBefore is the most the request added. The reply is awaited up to 60 s, then RSS is
    // read again 5 s later.
    int Big(std::size_t AMegabytes)
    {
        const pid_t pid = FAgent->Pid();
        std::this_thread::sleep_for(2s);
        const long rssBefore = ProcStatus(pid, "VmRSS"), peakBefore = ProcStatus(pid, "VmHWM");
        const std::string data(AMegabytes << 20, 'd');
        const auto start = TClock::now();
        const bool published = Publish("probe-big", data);
        while (FReplies->CountOf("probe-big") == 0 && SecondsSince(start) < 60)
            std::this_thread::sleep_for(50ms);
        const double took = SecondsSince(start);
        std::this_thread::sleep_for(5s);
        const long rssAfter = ProcStatus(pid, "VmRSS"), peak = ProcStatus(pid, "VmHWM");
        // The printed base64 size is (AMegabytes * 4 + 2) / 3 in whole megabytes, so 10 MB prints
        // as (40 + 2) / 3 = 14.
        std::printf("big: %zu MB of data (%zu MB in base64) answered in %.1f s; agent RSS %ld kB before, peak %ld kB "
                    "(%ld kB before), %ld kB 5 s after (%+ld kB)\n",
                    AMegabytes, (AMegabytes * 4 + 2) / 3, took, rssBefore, peak, peakBefore, rssAfter,
                    rssAfter - rssBefore);
        // The request's size on the wire is its base64 in lines of 76; the peak above the agent's
        // resting size, in copies of that (the limit is 3).
        const double wireKb = static_cast<double>(Base64Encode(data).size()) / 1024;
        // For example, a peak 30000 kB above rest with a request of 14000 kB on the wire prints
        // 2.14 copies and a ratio of 0.71.
        std::printf("big: peak above rest %.2f copies of the request's base64 (limit 3, ratio %.2f)\n",
                    static_cast<double>(peak - peakBefore) / wireKb,
                    static_cast<double>(peak - peakBefore) / wireKb / 3);
        // Success needs exactly one reply; a repeated reply fails the probe too.
        if (FReplies->CountOf("probe-big") == 1)
            return 0;
        // Where it stopped: the request published, read by the agent, or its reply lost.
        const std::size_t requests = LogMentions("Запит підпису"), outages = LogMentions("Зник зв'язок");
        // The log counts come from LogMentions, which has already stopped the agent, so this
        // report is the probe's last step.
        std::printf("big: published %s; the agent logged %zu signing requests and %zu outages\n",
                    published ? "yes" : "NO", requests, outages);
        return 1;
    }

    // All ACount requests are published back to back and awaited up to 300 s, with 1 s more for
    // repeats, then tallied. Then one small request must be answered within 30 s. With AMegabytes
    // 2 the data is 2097152 / 4 * 3 = 1572864 bytes, whose base64 is 2097152 characters before
    // line breaks.
    int BurstBig(std::size_t ACount, std::size_t AMegabytes)
    {
        // Requests of AMegabytes on the wire: the data is three quarters of that before base64.
        const std::string data((AMegabytes << 20) / 4 * 3, 'b');
        const auto start = TClock::now();
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < ACount; ++i) {
            keys.push_back("probe-burst-big-" + std::to_string(i));
            Publish(keys.back(), data);
        }
        WaitForReplies(keys, 300s);
        const double took = SecondsSince(start);
        std::this_thread::sleep_for(1s);  // time for a second answer
        const TTally tally = Tally(keys);
        // The small request goes out after the tally, so its key stays out of it.
        Publish("probe-burst-big-after");
        WaitForReplies({"probe-burst-big-after"}, 30s);
        const bool after = FReplies->CountOf("probe-burst-big-after") == 1;
        // Reading the outages stops the agent, so it follows the last request.
        const std::size_t outages = LogMentions("Зник зв'язок");
        std::printf("burst-big: %zu requests of %zu MB in %.1f s: %zu answered once, %zu not answered, %zu more than "
                    "once; %zu outages logged; a small request afterwards %s\n",
                    ACount, AMegabytes, took, tally.Once, tally.Missing, tally.Repeated, outages,
                    after ? "answered" : "NOT answered");
        // Passes only when every request was answered once and the small request afterwards was
        // answered.
        return tally.Missing + tally.Repeated == 0 && after ? 0 : 1;
    }

    // One request per 125 ms slot until ASeconds pass, about 1040 for 130 s. The size is 512 KiB
    // plus i * 397199 modulo 1536 KiB, so it lies from 512 KiB to just under 2 MiB. For i = 1 that
    // is 524288 + 397199 = 921487 bytes, and bytes / 4 * 3 = 691113 bytes of data whose base64 is
    // about that size.
    int Renewal(std::size_t ASeconds)
    {
        std::vector<std::string> keys;
        const auto start = TClock::now();
        for (std::size_t i = 0; SecondsSince(start) < static_cast<double>(ASeconds); ++i) {
            keys.push_back("probe-renewal-" + std::to_string(i));
            const std::size_t bytes = (std::size_t{512} << 10) + (i * 397'199) % (std::size_t{1536} << 10);
            Publish(keys.back(), std::string(bytes / 4 * 3, 'r'));
            // The schedule is absolute as in Steady. If a large publish overruns its slot,
            // sleep_until returns at once and the next request follows immediately.
            std::this_thread::sleep_until(start + (i + 1) * 125ms);
        }
        WaitForReplies(keys, 120s);
        std::this_thread::sleep_for(1s);
        const TTally tally = Tally(keys);
        // Both log counts share one read of the agent's output, which the first call caches; the
        // reconnect lines are what the report calls renewals.
        const std::size_t renewals = LogMentions("Реконнект до"), outages = LogMentions("Зник зв'язок");
        std::printf("renewal: %zu requests of 0.5 to 2 MB in %zu s across %zu renewals: %zu answered once, %zu not "
                    "answered, %zu more than once; %zu outages logged\n",
                    keys.size(), ASeconds, renewals, tally.Once, tally.Missing, tally.Repeated, outages);
        return tally.Missing + tally.Repeated == 0 ? 0 : 1;
    }

private:
    // Each key falls in exactly one counter, so Once + Missing + Repeated equals the number of
    // keys tallied.
    struct TTally {
        std::size_t Once = 0;
        std::size_t Missing = 0;
        std::size_t Repeated = 0;
    };

    // One snapshot of the counts serves every key, so the three figures agree with each other.
    TTally Tally(const std::vector<std::string>& AKeys)
    {
        const auto counts = FReplies->Counts();
        TTally tally;
        for (const std::string& key : AKeys) {
            const auto entry = counts.find(key);
            const int n = entry == counts.end() ? 0 : entry->second;
            tally.Once += n == 1;
            tally.Missing += n == 0;
            tally.Repeated += n > 1;
        }
        return tally;
    }

    // Polls every 100 ms until no key is missing or ALimit passes. It does not wait for repeated
    // replies, which is why callers sleep a further second before tallying.
    void WaitForReplies(const std::vector<std::string>& AKeys, std::chrono::seconds ALimit)
    {
        const auto start = TClock::now();
        while (Tally(AKeys).Missing > 0 && TClock::now() - start < ALimit)
            std::this_thread::sleep_for(100ms);
    }

    // Lines of the agent's console log that contain AText, read once the agent has been stopped.
    std::size_t LogMentions(const std::string& AText)
    {
        // The first call sends SIGTERM, waits up to the 30000 limit and caches stdout followed by
        // stderr. Later calls reuse that text, so the agent is gone after the first call, and
        // lines of the two streams are not interleaved in time.
        if (!FAgentOutput) {
            FAgent->Signal(SIGTERM);
            const test::ProcessResult ended = FAgent->Wait(30000);
            FAgentOutput = ended.Out + ended.Err;
        }
        std::size_t count = 0;
        std::istringstream lines(*FAgentOutput);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(AText) == std::string::npos)
                continue;
            // An outage's reason is on the line after it.
            if (++count <= 3 && AText.find("Зник") != std::string::npos && std::getline(lines, line))
                std::printf("  %s\n", line.c_str());
        }
        // The count includes matches past the third, which are counted but not printed.
        return count;
    }

    // The time from SIGTERM until the agent exits, or until the Wait limit, while a second thread
    // publishes a request every 250 ms. The signal goes out before the thread starts, so timing
    // begins with it. The join comes after the time is taken, so the traffic thread's last sleep
    // of up to 250 ms is not counted.
    double StopUnderTraffic()
    {
        const auto start = TClock::now();
        FAgent->Signal(SIGTERM);
        // Atomic because the traffic thread reads it while this thread sets it.
        std::atomic<bool> ended{false};
        std::thread traffic([&] {
            for (int i = 0; !ended; ++i) {
                Publish("probe-stop-" + std::to_string(i));
                std::this_thread::sleep_for(250ms);
            }
        });
        FAgent->Wait(30000);
        const double took = SecondsSince(start);
        ended = true;
        traffic.join();
        return took;
    }

    // Declared first so it is constructed before the environment guards and FEnvironment that use
    // its path, and destroyed last. In reverse order the publisher, reply counter and agent go
    // before the environment's Redis server.
    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    test::EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    test::EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    // The runtime folder is the temporary folder itself; the other variables point to subfolders
    // of it. All four guards are declared, and so constructed, before FEnvironment and FAgent.
    test::EnvGuard FRuntimeFolder{"XDG_RUNTIME_DIR", FDir.Folder()};
    test::AgentEnvironment FEnvironment;
    // The stored Redis password after DecipherStoredSecret, shared by the reply counter and the
    // publisher.
    std::string FPassword;
    std::unique_ptr<test::ChildProcess> FAgent;
    std::string FClientId;
    std::string FSerial;
    std::unique_ptr<TReplyCounter> FReplies;
    std::unique_ptr<TBenchConnection> FPublisher;
    // Empty until LogMentions first stops the agent and keeps its output.
    std::optional<std::string> FAgentOutput;
};

}  // namespace
}  // namespace korvel::bench

// Options are read in any order, then the mode picks which probe to build. Every mode uses one key
// record except burst, which uses 21.
int main(int AArgc, char** AArgv)
{
    using namespace korvel::bench;
    return RunBenchMain("korvel_fault_probe", [&] {
        std::string mode = "steady";
        std::optional<std::size_t> seconds, count, megabytes;
        // The handler returns false for any option it does not know; what ForEachOption then does
        // is up to it.
        ForEachOption(AArgc, AArgv, Usage, [&](const std::string& AName, const std::string& AValue) {
            if (AName == "--mode")
                mode = AValue;
            else if (AName == "--seconds")
                seconds = PositiveNumber(AValue, Usage);
            else if (AName == "--count")
                count = PositiveNumber(AValue, Usage);
            else if (AName == "--megabytes")
                megabytes = PositiveNumber(AValue, Usage);
            else
                return false;
            return true;
        });
        if (mode == "steady")
            return TProbe(1).Steady(seconds.value_or(180));
        if (mode == "restarts")
            return TProbe(1).Restarts();
        if (mode == "burst")
            return TProbe(21).Burst(count.value_or(5000));
        if (mode == "big")
            return TProbe(1).Big(megabytes.value_or(10));
        if (mode == "burst-big")
            return TProbe(1).BurstBig(count.value_or(40), megabytes.value_or(2));
        if (mode == "renewal")
            return TProbe(1).Renewal(seconds.value_or(130));
        // Any other mode throws, with the usage text appended to the message.
        throw std::invalid_argument(std::string("unknown mode\n") + Usage);
    });
}
