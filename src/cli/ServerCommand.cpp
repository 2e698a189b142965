// korvelctl server: plays the business server against a running agent. "send" publishes one request and prints
// the reply; "watch" prints the agents' IDENTIFY and DEACTIVATE announcements and can acknowledge them. Connections
// use config.ini's settings and the mode chosen by DEBUG, as the agent does.

#include "CommandOptions.h"
#include "CommandRegistry.h"

#include "channel/EnvelopeReader.h"
#include "channel/RedisChannel.h"
#include "channel/ServerPeer.h"
#include "foundation/Param.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <iostream>
#include <optional>
#include <signal.h>

namespace korvel::cli {

namespace {

using namespace std::chrono_literals;

// Declared ahead so that ServerGroup, defined next, can hold it as the group's runner.
int RunServer(const std::vector<std::string>& AArgs);

// The usage lines feed the help's synopsis, and the summary lines, each split at its tab, feed the
// command list; UsageError and ReportUsage are given this same group.
const TCommandGroup ServerGroup{
    "server",
    "server send CLIENT_ID TYPE [--serial SN] [--data DATA] [--cades N|null] [--no-content-timestamp] "
    "[--timeout SECONDS] [--data-only]\n"
    "server watch [--ack] [--count N]",
    RunServer,
    "server send\tsend one request (SIGN, SIGN_HASH, VERSION, LOG) to the agent CLIENT_ID and print its reply "
    "(--data-only: its data alone); fails when no reply comes within --timeout (30 s) or a signature comes empty\n"
    "server watch\tprint the agents' IDENTIFY and DEACTIVATE announcements (--ack: acknowledge each IDENTIFY) "
    "until --count of them or SIGINT"};

// Passed with the debug setting to every TServerPeer that Peer() builds.
constexpr const char* ConnectionName = "KORVELCTL";
constexpr int DefaultTimeoutSeconds = 30;
// How often watch looks at the stop request while the channel is quiet.
constexpr auto WatchSlice = 200ms;

// Written only by OnStopSignal; volatile sig_atomic_t lets the handler set it and the watch
// condition read it.
volatile std::sig_atomic_t StopRequested = 0;

// C linkage so it can be installed with sigaction; it only sets the flag, and the condition given
// to Watch reads that flag.
extern "C" void OnStopSignal(int)
{
    StopRequested = 1;
}

// "null" in any letter case gives a null TCades, an integer gives that code, and text that does
// not parse raises EUsage.
TCades ParseCades(const std::string& AText)
{
    if (AsciiLower(AText) == "null")
        return nullptr;
    if (const auto code = ParseInt64(AText))
        return *code;
    throw EUsage("--cades потребує числа або null, а не \"" + AText + "\"");
}

// Valid JSON has line breaks only between tokens, so this keeps the envelope's meaning.
std::string OneLine(std::string AText)
{
    std::replace_if(
        AText.begin(), AText.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return AText;
}

// The log comes as base64 in lines of 76 characters; one unbroken line is what base64 -d reads.
std::string WithoutLineBreaks(std::string AText)
{
    std::erase_if(AText, [](char c) { return c == '\r' || c == '\n'; });
    return AText;
}

// The agent answers these with empty data when it has no such key or signing failed.
bool IsSigningRequest(const std::string& ATypeMsg)
{
    const std::string type = AsciiUpper(ATypeMsg);
    return type == "SIGN" || type == "SIGN_HASH";
}

// Each call builds a new peer: send makes one for its single request, while watch keeps one for
// its whole run and acknowledges through it.
TServerPeer Peer()
{
    return TServerPeer(TParam::GetDebug(), ConnectionName);
}

int RunSend(const std::vector<std::string>& AArgs)
{
    // An empty CLIENT_ID or TYPE counts as missing; options are read only from index 3 on, after
    // both.
    if (AArgs.size() < 3 || AArgs[1].empty() || AArgs[2].empty())
        throw EUsage("send потребує CLIENT_ID і TYPE");
    const std::string& clientId = AArgs[1];
    TServerRequest request = TServerRequest::New(AArgs[2]);
    std::int64_t timeoutSeconds = DefaultTimeoutSeconds;
    bool dataOnly = false;
    TOptionReader options(AArgs, 3);
    while (const auto name = options.NextName()) {
        // A repeated option keeps its last value.
        if (*name == "--serial")
            request.Serial = options.Value(*name);
        else if (*name == "--data")
            request.Data = options.Value(*name);
        else if (*name == "--cades")
            request.Cades = ParseCades(options.Value(*name));
        else if (*name == "--no-content-timestamp")
            request.IncludeContentTimestamp = false;
        else if (*name == "--timeout")
            timeoutSeconds = PositiveNumber(*name, options.Value(*name));
        else if (*name == "--data-only")
            dataOnly = true;
        else
            throw EUsage("невідомий параметр " + *name);
    }

    // The outcome holds the decoded reply when one came in time, its raw text, and how many
    // receivers the request reached.
    const auto outcome = Peer().Request(clientId, request, std::chrono::seconds(timeoutSeconds));
    if (!outcome.Reply) {
        std::cerr << "korvelctl server send: немає відповіді за " << timeoutSeconds << " с";
        // No receivers means nothing subscribes to the agent's channel; otherwise an agent got the
        // request and did not answer in time.
        if (outcome.Receivers == 0)
            std::cerr << " (канал " << TRedisChannel::ChannelPrefix << clientId << " ніхто не слухає)";
        else
            std::cerr << " (на VERSION і LOG агент відповідає лише для ключа, активного в нього)";
        std::cerr << '\n';
        return ExitFailure;
    }
    const TAgentEnvelope& reply = *outcome.Reply;
    // By default the whole reply envelope is printed on one line; --data-only prints the data
    // alone and prints nothing when the data is empty.
    if (!dataOnly)
        std::cout << OneLine(outcome.ReplyText) << '\n';
    else if (!reply.Data.empty())
        std::cout << (AsciiUpper(reply.TypeMsg) == "LOG" ? WithoutLineBreaks(reply.Data) : reply.Data) << '\n';
    // Checked after printing, so an empty signature still shows its envelope but exits with
    // failure; the serial shown is whatever --serial gave, empty if none.
    if (reply.Data.empty() && IsSigningRequest(request.TypeMsg)) {
        std::cerr << "korvelctl server send: порожня відповідь: агент не має активного ключа " << request.Serial
                  << " або не зміг підписати (причина в його журналі)\n";
        return ExitFailure;
    }
    return ExitOk;
}

// Prints one announcement and, when asked, acknowledges an IDENTIFY. Returns whether it was an announcement.
bool HandleAnnouncement(const TServerPeer& APeer, const std::string& AText, bool AAcknowledge)
{
    // Text that does not decode is reported and skipped, so one bad message does not end the
    // watch.
    TAgentEnvelope envelope;
    try {
        envelope = DecodeAgentEnvelope(AText);
    } catch (const EEnvelopeError& error) {
        std::cerr << "korvelctl server watch: пропущено (" << error.what() << "): " << OneLine(AText) << std::endl;
        return false;
    }
    const std::string type = AsciiUpper(envelope.TypeMsg);
    // Only requests of type IDENTIFY or DEACTIVATE, in any letter case, count toward --count;
    // replies and other types are skipped.
    if (!envelope.IsRequest || (type != "IDENTIFY" && type != "DEACTIVATE")) {
        std::cerr << "korvelctl server watch: пропущено (не оголошення ключа): " << OneLine(AText) << std::endl;
        return false;
    }
    // std::endl flushes each line, so a reader at the other end of a pipe sees each announcement
    // as soon as it is handled.
    std::cout << OneLine(AText) << std::endl;
    if (AAcknowledge && type == "IDENTIFY") {
        try {
            APeer.Acknowledge(envelope);
        } catch (const std::exception& error) {
            std::cerr << "korvelctl server watch: не вдалося підтвердити оголошення: " << error.what() << std::endl;
        }
    }
    return true;
}

void CatchStopSignals()
{
    // sa_flags stays zero, so SA_RESTART is not set and system calls interrupted by SIGINT or
    // SIGTERM are not restarted.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int RunWatch(const std::vector<std::string>& AArgs)
{
    bool acknowledge = false;
    std::int64_t count = 0;  // 0: until a stop signal
    TOptionReader options(AArgs, 1);
    while (const auto name = options.NextName()) {
        if (*name == "--ack")
            acknowledge = true;
        else if (*name == "--count")
            count = PositiveNumber(*name, options.Value(*name));
        else
            throw EUsage("невідомий параметр " + *name);
    }

    // The handlers go in before watching starts, so a stop signal ends the loop through the flag
    // instead of ending the process, and the command returns ExitOk.
    CatchStopSignals();
    const TServerPeer peer = Peer();
    std::int64_t seen = 0;
    // Watching goes on while no stop was requested and fewer than --count announcements were seen;
    // with --count 2, skipped messages leave seen unchanged, so it takes two IDENTIFY or
    // DEACTIVATE lines.
    peer.Watch([&](const std::string& AText) { seen += HandleAnnouncement(peer, AText, acknowledge) ? 1 : 0; },
               [&] { return !StopRequested && (count == 0 || seen < count); }, WatchSlice);
    return ExitOk;
}

// EUsage from either subcommand is reported with this group's usage; any other exception reaches
// main, which reports it as a failure.
int RunServer(const std::vector<std::string>& AArgs)
{
    try {
        if (!AArgs.empty() && AArgs[0] == "send")
            return RunSend(AArgs);
        if (!AArgs.empty() && AArgs[0] == "watch")
            return RunWatch(AArgs);
        // A missing or unknown subcommand is a usage error.
        return UsageError(ServerGroup);
    } catch (const EUsage& error) {
        return ReportUsage(ServerGroup, error);
    }
}

}  // namespace

// ServerGroup is a namespace-scope object, so the returned reference stays valid for the whole
// run.
const TCommandGroup& ServerCommandGroup()
{
    return ServerGroup;
}

}  // namespace korvel::cli
