#include "channel/RedisChannel.h"

#include "channel/Envelope.h"
#include "channel/RedisConnection.h"
#include "channel/RedisLogin.h"
#include "foundation/Guid.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t PingCycles = 50;
constexpr std::int64_t RenewCycles = 60;
constexpr std::int64_t IdentifyCycles = 90;
constexpr std::int64_t CounterLimit = 99'999'999'999;
// How long the thread that works the queue waits for the next request before it ends.
constexpr std::chrono::milliseconds ConsumerIdle{2000};

std::atomic<std::chrono::milliseconds::rep> CyclePauseMs{1000};
std::atomic<std::chrono::milliseconds::rep> ReadTimeoutMs{1000};

std::string Quoted(const std::string& AText)
{
    return "\"" + AText + "\"";
}

// A connection of the current mode, authenticated and named.
std::unique_ptr<TRedisConnection> OpenConnection(const std::string& AName)
{
    return OpenRedisConnection(ChannelState().FTestMode, AName);
}

// The subscription of generation AGeneration goes on while it is the current one, and a superseded
// one until a successor has been confirmed.
bool GoesOn(std::int64_t AGeneration)
{
    if (UnloadRequested)
        return false;
    const auto& state = ChannelState();
    return state.FGeneration == AGeneration || state.FLiveGeneration <= AGeneration;
}

void Subscribed(std::int64_t AGeneration)
{
    auto& state = ChannelState();
    std::int64_t live = state.FLiveGeneration;
    while (live < AGeneration && !state.FLiveGeneration.compare_exchange_weak(live, AGeneration)) {
    }
    if (state.FOutage.exchange(false))
        state.FReIdentifyNow = true;
}

void Lost(std::int64_t AGeneration, const std::string& AMessage)
{
    auto& state = ChannelState();
    if (!state.FOutage.exchange(true))
        TLog::Log("Зник зв'язок для " + Quoted(state.FClientId) + "\r\n" + AMessage);
    if (AGeneration == state.FGeneration)
        state.FLostGeneration = AGeneration;
}

// Works what the subscriptions have read, in the order they read it, until nothing is left.
void ConsumeArrivals()
{
    auto& state = ChannelState();
    while (auto item = state.FQueue.Take(ConsumerIdle, [] { return UnloadRequested.load(); })) {
        if (item->SubscriptionEnded) {
            state.FArrivals.Ended(item->Generation);
            continue;
        }
        if (UnloadRequested)
            continue;  // the keys are being deactivated: the server sends their requests elsewhere
        const std::int64_t generation = item->Generation;
        HandleEnvelope(item->Channel, std::move(item->Text),
                       [&](const std::string& AKey) { return state.FArrivals.Claim(AKey, generation); });
    }
}

void Enqueue(TArrivalQueue::TItem AItem)
{
    ChannelState().FQueue.Push(
        std::move(AItem), [] { TWorkerPool::Shared().RunLong(ConsumeArrivals); }, ConsumeArrivals);
}

// A subscription's run, for the filter of messages that two overlapping subscriptions both read: its
// end is queued behind the last message it read.
class TRunningSubscription {
public:
    explicit TRunningSubscription(std::int64_t AGeneration) : FGeneration(AGeneration)
    {
        ChannelState().FArrivals.Started(FGeneration);
    }
    ~TRunningSubscription()
    {
        try {
            Enqueue({{}, {}, FGeneration, true});
        } catch (...) {
            ChannelState().FArrivals.Ended(FGeneration);
        }
    }
    TRunningSubscription(const TRunningSubscription&) = delete;
    TRunningSubscription& operator=(const TRunningSubscription&) = delete;

private:
    std::int64_t FGeneration;
};

void RunSubscription(std::int64_t AGeneration)
{
    auto& state = ChannelState();
    const TRunningSubscription running(AGeneration);
    try {
        auto connection = OpenConnection(state.FClientId);
        const TRedisConnection::TSubscriber subscriber{
            [AGeneration](const std::string& AChannel, std::string AText) {
                Enqueue({AChannel, std::move(AText), AGeneration, false});
            },
            [AGeneration] { return GoesOn(AGeneration); }, [AGeneration] { Subscribed(AGeneration); },
            // Superseded: what was published before the successor subscribed is read to the end.
            [] { return !UnloadRequested; }};
        connection->Subscribe(TRedisChannel::ChannelPrefix + state.FClientId, subscriber,
                              std::chrono::milliseconds(ReadTimeoutMs.load()));
    } catch (const std::exception& error) {
        if (AGeneration < state.FLiveGeneration)
            TLog::Log("Заміна підписки " + Quoted(state.FClientId) + ": " + error.what());  // the successor reads on
        else
            Lost(AGeneration, error.what());
    }
}

void StartSubscription(std::int64_t AGeneration)
{
    ChannelState().FQueue.SetLimit(static_cast<std::size_t>(TParam::GetArrivalQueueMb()) << 20);
    try {
        TWorkerPool::Shared().RunLong([AGeneration] { RunSubscription(AGeneration); });
    } catch (const std::exception& error) {
        Lost(AGeneration, error.what());  // tried again at the next maintenance cycle
    }
}

// A lost current subscription is tried again every cycle, quietly: its loss has been logged once.
void RestoreLostSubscription()
{
    auto& state = ChannelState();
    const std::int64_t lost = state.FLostGeneration.exchange(-1);
    if (lost >= 0 && lost == state.FGeneration && !UnloadRequested)
        StartSubscription(lost);
}

void PingServer()
{
    try {
        OpenConnection("KORVEL_PING")->Ping();
    } catch (const std::exception& error) {
        TLog::Log(std::string("PING: ") + error.what());
    }
}

// Re-sends from a copy: the handler signs and publishes, which must not happen under the lock.
void ReIdentify()
{
    const auto& onIdentify = ChannelState().OnIdentifyMsg;
    try {
        for (const auto& [serial, key] : ChannelState().FIdentifyList.Snapshot())
            if (onIdentify)
                onIdentify(serial, key);
    } catch (const std::exception& error) {
        TLog::Log(std::string("OnIdentifyMsg: ") + error.what());
    }
}

void MaintenanceCycle(std::int64_t ACycle)
{
    RestoreLostSubscription();
    if (ChannelState().FReIdentifyNow.exchange(false))
        ReIdentify();
    if (ACycle % PingCycles == 0)
        PingServer();
    if (ACycle % RenewCycles == 0)
        TRedisChannel::SubScribeChannel(true);
    if (ACycle % IdentifyCycles == 0)
        ReIdentify();
}

// Ends only with the program: without it no renewal, ping or re-identification would ever happen again.
void MaintenanceLoop()
{
    std::int64_t cycle = 1;
    while (!UnloadRequested) {
        try {
            MaintenanceCycle(cycle);
        } catch (const std::exception& error) {
            TLog::Log(std::string("RunPingAndReconnectRedis: ") + error.what());
        }
        if (++cycle > CounterLimit)
            cycle = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(CyclePauseMs.load()));
    }
}

}  // namespace

void TRedisChannel::Setup(bool ATestMode, const std::string& AClientId, TOnMessage AOnMessage,
                          TOnIdentifyMsg AOnIdentifyMsg)
{
    auto& state = ChannelState();
    state.FTestMode = ATestMode;
    state.FClientId = AClientId;
    state.OnMessage = std::move(AOnMessage);
    state.OnIdentifyMsg = std::move(AOnIdentifyMsg);
}

void TRedisChannel::SubScribeChannel(bool AReconnect)
{
    auto& state = ChannelState();
    if (AReconnect) {
        TLog::Log("Реконнект до " + Quoted(state.FClientId));
        ++state.FGeneration;
    } else {
        TLog::Log("Коннект до " + Quoted(state.FClientId));
    }
    StartSubscription(state.FGeneration);
}

void TRedisChannel::RunPingAndReconnectRedis()
{
    TWorkerPool::Shared().RunLong(MaintenanceLoop);
}

TRedisChannel::TPreparedSend::TPreparedSend() = default;

TRedisChannel::TPreparedSend::~TPreparedSend() = default;

std::unique_ptr<TRedisChannel::TPreparedSend> TRedisChannel::Prepare(const std::string& AChannel, bool AOpenedAhead)
{
    auto prepared = std::make_unique<TPreparedSend>();
    prepared->FOpenedAhead = AOpenedAhead;
    try {
        prepared->FConnection = BeginRedisConnection(ChannelState().FTestMode, AChannel + "SEND");
    } catch (const std::exception& error) {
        prepared->FError = error.what();
    }
    return prepared;
}

void TRedisChannel::SendData(const std::string& AChannel, const std::string& ASN, const std::string& ATypeMsg,
                             const std::string& AKey, const std::string& AData, bool ARequest)
{
    SendData(Prepare(AChannel, false), AChannel, ASN, ATypeMsg, AKey, AData, ARequest);
}

std::unique_ptr<TRedisChannel::TPreparedSend> TRedisChannel::PrepareSend(const std::string& AChannel)
{
    return Prepare(AChannel, true);
}

void TRedisChannel::LogIn(TPreparedSend& APrepared, const std::string& AChannel)
{
    if (APrepared.FConnection) {
        try {
            APrepared.FConnection->FinishLogin();
            if (!APrepared.FOpenedAhead || !APrepared.FConnection->ClosedByServer())
                return;
        } catch (const ERedisConnectionError&) {
            if (!APrepared.FOpenedAhead)
                throw;
        }
    } else if (!APrepared.FOpenedAhead) {
        throw std::runtime_error(APrepared.FError);
    }
    // Opened ahead, but it failed or the server has closed it meanwhile (an idle time-out during a
    // long signature). Nothing was published on it: a new connection takes its place, as SendData
    // alone would open it now.
    APrepared.FConnection = OpenConnection(AChannel + "SEND");
}

void TRedisChannel::SendData(std::unique_ptr<TPreparedSend> APrepared, const std::string& AChannel,
                             const std::string& ASN, const std::string& ATypeMsg, const std::string& AKey,
                             const std::string& AData, bool ARequest)
{
    try {
        // The envelope is built while the server answers the login.
        const std::string envelope = BuildEnvelope(ATypeMsg, ASN, AKey, AData, ARequest);
        LogIn(*APrepared, AChannel);
        APrepared->FConnection->Publish(AChannel, envelope);
    } catch (const std::exception& error) {
        TLog::Log("SendData (" + ATypeMsg + "): " + error.what());
    }
}

void TRedisChannel::AddSubScribe(const std::string& ASN, const std::string& AInfoJson)
{
    auto& state = ChannelState();
    TLog::Log("Активація ключа " + ASN + " (" + state.FClientId + ")");
    const std::string key = NewGuidText();
    state.FIdentifyList.Put(ASN, key);
    SendData(IdentifyChannel, ASN, "IDENTIFY", key, AInfoJson, true);
}

void TRedisChannel::ReSendIdentify(const std::string& ASN, const std::string& AKey, const std::string& AInfoJson)
{
    ChannelState().FIdentifyList.PublishIfPending(
        ASN, AKey, [&] { SendData(IdentifyChannel, ASN, "IDENTIFY", AKey, AInfoJson, true); });
}

void TRedisChannel::Deactivate(const std::string& ASN)
{
    TLog::Log("Деактивація ключа " + ASN);
    ChannelState().FIdentifyList.Remove(ASN);
    SendData(IdentifyChannel, ASN, "DEACTIVATE", NewGuidText(), ASN, true);
}

void TRedisChannel::SetPacing(std::chrono::milliseconds ACyclePause, std::chrono::milliseconds AReadTimeout)
{
    CyclePauseMs = ACyclePause.count();
    ReadTimeoutMs = AReadTimeout.count();
}

void TRedisChannel::ResetForTests()
{
    auto& state = ChannelState();
    // Ends any running subscription at its next read time-out, as a confirmed successor would.
    state.FLiveGeneration = ++state.FGeneration;
    state.FLostGeneration = -1;
    state.FOutage = false;
    state.FReIdentifyNow = false;
    state.FArrivals.Clear();
    state.FQueue.Clear();
    state.FIdentifyList.Clear();
    state.OnMessage = nullptr;
    state.OnIdentifyMsg = nullptr;
    state.FClientId.clear();
    state.FTestMode = false;
    SetPacing(1000ms, 1000ms);
}

}  // namespace korvel
