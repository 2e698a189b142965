// Round trips through the program's server channel, beside the same connection pattern in bare
// hiredis, both against a redis-server of their own on loopback and measured in the same run.
//
//   korvel       the business server publishes a request envelope on the agent's own channel;
//                the program's subscription decodes it and its handler answers with SendData
//                (a new connection per reply) on "korvel_database_" + key.
//   raw hiredis  a bare subscriber answers each request with a new connection + AUTH +
//                CLIENT SETNAME + PUBLISH, then closes it; no envelope, no checksum.
//
// Then the program's own path through TLS (REDIS_TLS, a certificate of a test CA, sessions resumed)
// beside the same path plain, on the same server, at 1 and 8 requests in flight.

#include "BenchConnection.h"
#include "LatencySummary.h"
#include "RawResponder.h"
#include "RoundTrips.h"

#include "channel/Envelope.h"
#include "channel/RedisChannel.h"
#include "foundation/AppConfig.h"
#include "foundation/Constants.h"
#include "foundation/Guid.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/SecretScrambler.h"
#include "foundation/WorkerPool.h"

#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestCertificates.h"

#include "BenchOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvel::bench {
namespace {

using namespace std::chrono_literals;

// This many warm-up round trips run per path before the first table, and again before each plain
// and TLS row.
constexpr std::size_t WarmUpRoundTrips = 50;

// These are the command-line defaults. Each InFlight value gives one korvel row and one raw row.
struct TOptions {
    std::size_t Count = 1000;
    std::vector<int> InFlight{1, 4};
    std::size_t PayloadBytes = 256;
};

const char* Usage = "usage: korvel_channel_bench [--count N] [--in-flight N[,N...]] [--payload BYTES]\n"
                    "  --count      round trips per row (default 1000)\n"
                    "  --in-flight  requests outstanding at once, one row pair each (default 1,4)\n"
                    "  --payload    bytes of request data (default 256)\n";

TOptions ParseOptions(int AArgc, char** AArgv)
{
    TOptions options;
    bench::ForEachOption(AArgc, AArgv, Usage, [&](const std::string& AName, const std::string& AValue) {
        if (AName == "--count") {
            options.Count = bench::PositiveNumber(AValue, Usage);
        } else if (AName == "--payload") {
            options.PayloadBytes = bench::PositiveNumber(AValue, Usage);
        } else if (AName == "--in-flight") {
            // A given list replaces the default {1, 4}, and every item must be a positive number.
            options.InFlight.clear();
            std::istringstream list(AValue);
            for (std::string item; std::getline(list, item, ',');)
                options.InFlight.push_back(static_cast<int>(bench::PositiveNumber(item, Usage)));
        } else {
            return false;
        }
        return true;
    });
    return options;
}

// Base64-looking data, as a signing request carries.
std::string Payload(std::size_t ABytes)
{
    // Byte i is Alphabet[(i*7 + 3) mod 64], so the text starts "DKRY" and is exactly ABytes long,
    // with no encoding step.
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(ABytes, 'A');
    for (std::size_t i = 0; i < ABytes; ++i)
        text[i] = Alphabet[(i * 7 + 3) % 64];
    return text;
}

// What the request handler does once it has a result: publish the reply on the request's key.
void AnswerRequest(const std::string&, const std::string& ASN, const std::string& ATypeMsg, const std::string& AKey,
                   const std::string& AData, bool, std::int64_t)
{
    // The reply is published on the channel prefix plus the request's key.
    TRedisChannel::SendData(TRedisChannel::ChannelPrefix + AKey, ASN, ATypeMsg, AKey, AData, false);
}

std::string SignRequest(const std::string& AKey, const std::string& APayload)
{
    // Every request carries the same serial, the key, the key's checksum, the payload and
    // is_request true.
    return nlohmann::json{
        {"message_type", "SIGN"}, {"serial", "BENCH-SN"}, {"key", AKey}, {"checksum", MessageChecksum(AKey)},
        {"data", APayload},       {"is_request", true}}
        .dump();
}

bool IsReplyTo(const std::string& AKey, const std::string& APayload, const std::string& AReply)
{
    // The text is parsed with exceptions turned off. Malformed text yields a discarded value,
    // which fails is_object and counts as a wrong reply instead of throwing.
    const auto reply = nlohmann::json::parse(AReply, nullptr, false);
    // is_request defaults to true when it is absent, so a reply must state false explicitly. Its
    // data must also equal the payload that was sent.
    return reply.is_object() && reply.value("message_type", "") == "SIGN" && reply.value("key", "") == AKey &&
           reply.value("checksum", "") == MessageChecksum(AKey) && reply.value("data", "") == APayload &&
           reply.value("is_request", true) == false;
}

std::size_t FailureLines(const TLogWindowLines& ALog)
{
    std::size_t count = 0;
    std::istringstream text(ALog.Text());
    for (std::string line; std::getline(text, line);)
        count += line.find("SendData (") != std::string::npos || line.find("Зник зв'язок") != std::string::npos;
    return count;
}

// Points the program at the server's plain or TLS port and renews its subscription there.
void UseTls(const test::RedisServer& ARedis, bool ATls, const std::string& AClientId)
{
    TParam::WriteValue("REDIS_TLS", ATls ? "true" : "false");
    // TLS uses the server's Port() and plain uses its ControlPort(). The requester and the raw
    // responder stay on the control port throughout.
    TParam::WriteValue("REDIS_PORT", std::to_string(ATls ? ARedis.Port() : ARedis.ControlPort()));
    TRedisChannel::SubScribeChannel(true);
    // The old subscription hands over to the new one within a read time-out or two.
    test::WaitUntil([&] {
        const auto names = ARedis.ClientNames();
        // The wait ends when exactly one client carries the program's id as its name, which means
        // the old subscription has gone and the new one is there.
        return std::count(names.begin(), names.end(), AClientId) == 1;
    });
    // A further half second passes before the next series starts.
    std::this_thread::sleep_for(500ms);
}

double Rate(const TRoundTripResult& AResult)
{
    return static_cast<double>(AResult.Latencies.size()) / std::chrono::duration<double>(AResult.WallTime).count();
}

int Run(const TOptions& AOptions)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "Korvel");
    std::filesystem::create_directories(dir.Path() / "certs");
    test::EnvGuard programData("KORVEL_PROGRAMDATA", dir.Folder() + "Korvel/");
    test::EnvGuard logDir("KORVEL_LOG_DIR", dir.Folder());
    const test::TestCertificates certificates(dir.Path() / "certs");
    const auto serverFiles = certificates.For(test::ServerIdentity::Trusted);
    test::RedisServer redis(
        test::RedisTlsFiles{serverFiles.Certificate, serverFiles.PrivateKey, certificates.CaFile(), false});
    redis.WriteConfig();
    // The program starts on the plain port, and UseTls switches it later.
    TParam::WriteValue("REDIS_TLS", "false");
    TParam::WriteValue("REDIS_PORT", std::to_string(redis.ControlPort()));
    // The password is deciphered once and shared by the raw responder and the requester.
    const std::string password = DecipherStoredSecret(TParam::GetRedisPassword());

    auto log = std::make_shared<TLogWindowLines>();
    TLog::AttachWindowLines(log);
    const std::string clientId = NewGuidText();
    // The client id set here names both the subscription and the channel that requests go to.
    // UnloadRequested is cleared before the subscription starts and set again at the end to let it
    // finish.
    AppConfig() = {std::string(constants::AppVersion), clientId};
    UnloadRequested = false;
    TRedisChannel::Setup(false, clientId, AnswerRequest, nullptr);
    // A short read time-out only makes the subscription notice the end sooner.
    TRedisChannel::SetPacing(1000ms, 100ms);
    TRedisChannel::SubScribeChannel(false);
    // The subscription counts as running once a Redis client carries the client id as its name. If
    // that never happens, the run stops with an error.
    if (!test::WaitUntil([&] {
            const auto names = redis.ClientNames();
            return std::find(names.begin(), names.end(), clientId) != names.end();
        }))
        throw std::runtime_error("the program's subscription did not start");

    const std::string rawChannel = TRedisChannel::ChannelPrefix + std::string("raw-") + NewGuidText();
    TRawResponder raw(redis.ControlPort(), password, rawChannel);
    TRequester requester(redis.ControlPort(), password, 10000ms);
    const std::string payload = Payload(AOptions.PayloadBytes);

    // Requests for the program go to the channel prefix plus the client id.
    auto korvelPlan = [&](const std::string& AKeyPrefix, std::size_t ACount, int AInFlight) {
        return TRoundTripPlan{
            TRedisChannel::ChannelPrefix + clientId,
            AKeyPrefix,
            ACount,
            AInFlight,
            [&](const std::string& AKey) { return SignRequest(AKey, payload); },
            [&](const std::string& AKey, const std::string& AReply) { return IsReplyTo(AKey, payload, AReply); }};
    };
    auto rawPlan = [&](const std::string& AKeyPrefix, std::size_t ACount, int AInFlight) {
        return TRoundTripPlan{rawChannel,
                              AKeyPrefix,
                              ACount,
                              AInFlight,
                              [&](const std::string& AKey) { return AKey + " " + payload; },
                              [&](const std::string&, const std::string& AReply) { return AReply == payload; }};
    };

    // Each round trip of both paths in the first table opens one reply connection, warm-ups
    // included. The defaults give 2 × (50 + 1000 × 2) = 4100.
    const std::size_t replies = 2 * (WarmUpRoundTrips + AOptions.Count * AOptions.InFlight.size());
    std::printf("Channel round trips against a redis-server of its own on 127.0.0.1:%d (%u cores).\n",
                redis.ControlPort(), std::thread::hardware_concurrency());
    std::printf("  korvel       request envelope on the agent's own channel, taken by the program's subscription,\n"
                "               answered by its SendData (new connection + AUTH + CLIENT SETNAME + PUBLISH).\n"
                "  raw hiredis  the same connection pattern per reply, no envelope, no checksum, no config.ini.\n");
    std::printf("Request data %zu bytes; %zu round trips per row after %zu warm-up round trips per path.\n",
                AOptions.PayloadBytes, AOptions.Count, WarmUpRoundTrips);
    std::printf("Every reply opens a new connection: this run leaves about %zu client sockets in TIME_WAIT\n"
                "for a minute, so keep --count to a few thousand.\n\n",
                replies);

    requester.Run(korvelPlan("bench-warm-k-", WarmUpRoundTrips, 1));
    requester.Run(rawPlan("bench-warm-r-", WarmUpRoundTrips, 1));

    std::printf("%s\n", SummaryHeader().c_str());
    // row numbers every series, so each series gets a "bench-N-" key prefix of its own.
    int row = 0;
    for (const int inFlight : AOptions.InFlight) {
        const auto korvel = requester.Run(korvelPlan("bench-" + std::to_string(++row) + "-", AOptions.Count, inFlight));
        std::printf("%s\n", SummaryRow("korvel", inFlight, Summarise(korvel.Latencies, korvel.WallTime)).c_str());
        const auto bare = requester.Run(rawPlan("bench-" + std::to_string(++row) + "-", AOptions.Count, inFlight));
        std::printf("%s\n", SummaryRow("raw hiredis", inFlight, Summarise(bare.Latencies, bare.WallTime)).c_str());
        std::fflush(stdout);
    }

    std::printf("\nThe program's path plain and through TLS (port %d, a test CA's certificate, sessions resumed):\n",
                redis.Port());
    std::printf("%s\n", SummaryHeader().c_str());
    std::vector<std::pair<int, double>> tlsRatios;
    // Plain and TLS are measured in turn at 1 and 8 in flight, whatever --in-flight says. Each
    // measurement follows its own warm-up on the newly chosen port.
    for (const int inFlight : {1, 8}) {
        UseTls(redis, false, clientId);
        requester.Run(korvelPlan("bench-" + std::to_string(++row) + "-", WarmUpRoundTrips, inFlight));
        const auto plain = requester.Run(korvelPlan("bench-" + std::to_string(++row) + "-", AOptions.Count, inFlight));
        std::printf("%s\n", SummaryRow("korvel plain", inFlight, Summarise(plain.Latencies, plain.WallTime)).c_str());
        UseTls(redis, true, clientId);
        requester.Run(korvelPlan("bench-" + std::to_string(++row) + "-", WarmUpRoundTrips, inFlight));
        const auto tls = requester.Run(korvelPlan("bench-" + std::to_string(++row) + "-", AOptions.Count, inFlight));
        std::printf("%s\n", SummaryRow("korvel TLS", inFlight, Summarise(tls.Latencies, tls.WallTime)).c_str());
        std::fflush(stdout);
        // The ratio is TLS rate over plain rate: 800 against 1000 replies a second gives 0.80,
        // which meets the 0.70 limit.
        tlsRatios.emplace_back(inFlight, Rate(tls) / Rate(plain));
    }
    std::printf("\n");
    for (const auto& [inFlight, ratio] : tlsRatios)
        std::printf("target  %-50s ratio %.2f  limit >= 0.70  %s\n",
                    ("TLS / plain replies, " + std::to_string(inFlight) + " in flight").c_str(), ratio,
                    ratio >= 0.7 ? "met" : "NOT MET");

    // The subscription is told to stop, and pool work must finish before the log is detached and
    // counted.
    UnloadRequested = true;
    TWorkerPool::Shared().WaitIdle();
    TLog::DetachWindowLines();
    const std::size_t failures = FailureLines(*log) + raw.Failures();
    if (failures > 0)
        std::printf("\n%zu failed replies or lost subscriptions; the log:\n%s\n", failures, log->Text().c_str());
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvel::bench

int main(int AArgc, char** AArgv)
{
    // Parsing inside the body sends option errors to RunBenchMain's message and status 1.
    return korvel::bench::RunBenchMain("korvel_channel_bench",
                                       [&] { return korvel::bench::Run(korvel::bench::ParseOptions(AArgc, AArgv)); });
}
