/*
 * Works each request the server sends to a key. OnMessageFromServer packs the arguments into a
 * shared TRequest and either runs it at once or, above ThreadThreshold key records, posts it to a
 * strand keyed by the serial on the shared worker pool. RunRequest dispatches on the upper-cased
 * message type: signing requests go to RunSignRequest, while VERSION and LOG are answered only for
 * a serial in the active key table. The signer table is a shared pointer swapped under
 * SignersLock, and each reader takes its own copy. Replies go back on the channel made of the
 * prefix plus the message key.
 */
#include "channel/SignEvent.h"

#include "channel/KeyStrands.h"
#include "channel/RedisChannel.h"
#include "foundation/AppConfig.h"
#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/OsDescription.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"
#include "foundation/TextUtils.h"
#include "foundation/WorkerPool.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <mutex>
#include <system_error>

namespace korvel {

std::atomic<int> TSignEvent::FKeyCount{0};

// TRequest holds copies of everything because a posted request outlives the caller's arguments.
struct TSignEvent::TRequest {
    std::string Channel;
    std::string SN;
    std::string TypeMsg;
    std::string Key;
    std::string Data;
    bool IncludeTimeStamp = false;
    std::int64_t SignType = 0;
};

namespace {

std::mutex SignersLock;
std::shared_ptr<TActiveKeys> SignersTable;

// The client identifier: the channel name without the first occurrence of its prefix, in any case.
std::string ClientOf(const std::string& AChannel)
{
    const std::string prefix = TRedisChannel::ChannelPrefix;
    // The prefix is searched for in a lower-cased copy but cut from the original, so the rest
    // keeps its case. A prefix containing capitals would never match.
    const std::size_t at = AsciiLower(AChannel).find(prefix);
    // When there is no prefix, the whole channel name serves as the client.
    if (at == std::string::npos)
        return AChannel;
    return AChannel.substr(0, at) + AChannel.substr(at + prefix.size());
}

std::string LogReport()
{
    const std::string& session = AppConfig().acSessionId;
    // The session id appears twice, labelled by role, ahead of the log text, and each line ends
    // with CRLF.
    return std::string(IsServiceRole() ? "Service ID: " : "App ID: ") + session + "\r\nSession ID: " + session +
           "\r\n" + TLog::GetLog();
}

TKeyStrands& Strands()
{
    // Made once, on first use; every strand's task runs on the shared worker pool.
    static TKeyStrands strands([](std::function<void()> ATask) { TWorkerPool::Shared().Run(std::move(ATask)); });
    return strands;
}

}  // namespace

void TSignEvent::SetSigners(std::shared_ptr<TActiveKeys> ASigners)
{
    std::lock_guard lock(SignersLock);
    SignersTable = std::move(ASigners);
}

std::shared_ptr<TActiveKeys> TSignEvent::Signers()
{
    std::lock_guard lock(SignersLock);
    return SignersTable;
}

void TSignEvent::OnMessageFromServer(const std::string& AChannel, const std::string& ASN, const std::string& ATypeMsg,
                                     const std::string& AKey, std::string AData, bool AIncludeTimeStamp,
                                     std::int64_t ASignType)
{
    try {
        // The request is shared so that a posted task keeps it alive after this call returns;
        // AData is moved in, not copied.
        auto request = std::make_shared<TRequest>(
            TRequest{AChannel, ASN, ATypeMsg, AKey, std::move(AData), AIncludeTimeStamp, ASignType});
        // The strand key is the serial, so requests of one key run in order while different keys
        // run side by side. SKIP_THREAD keeps all work on the caller's thread.
        if (FKeyCount > ThreadThreshold && !TParam::GetSkipThread()) {
            Strands().Post(ASN, [request] { RunRequest(*request); });
            return;
        }
        RunRequest(*request);
    } catch (const std::exception& error) {
        TLog::Log("OnMessage: " + std::string(error.what()));
    }
}

void TSignEvent::RunRequest(TRequest& ARequest)
{
    try {
        const std::string type = AsciiUpper(ARequest.TypeMsg);
        // Signing requests go ahead for any serial; RunSignRequest looks up the signer itself.
        if (type == "SIGN" || type == "SIGN_HASH") {
            RunSignRequest(ARequest, type == "SIGN_HASH");
            return;
        }
        const auto signers = Signers();
        // VERSION and LOG are answered only for an active key; any other type is dropped without a
        // log line.
        if (!signers || !signers->Contains(ARequest.SN))
            return;
        if (type == "VERSION")
            SendReply(ARequest, GetActivateJson(true, "", true));
        else if (type == "LOG")
            SendReply(ARequest, Base64EncodeClosedLines(LogReport()));
    } catch (const std::exception& error) {
        TLog::Log("OnMessage: " + std::string(error.what()));
    }
}

void TSignEvent::RunSignRequest(TRequest& ARequest, bool AHash)
{
    TLog::Log("Запит " + std::string(AHash ? "підпис хешу" : "підпису") + " [" + ARequest.SN + ":" + ARequest.Key +
              ": " + ClientOf(ARequest.Channel) + "] ");
    try {
        const std::string channel = TRedisChannel::ChannelPrefix + ARequest.Key;
        // The copy keeps the signer alive while it signs, even if its key is deactivated meanwhile.
        const auto signers = Signers();
        const TActiveKeys::TSigner signer = signers ? signers->Find(ARequest.SN) : nullptr;
        // A reply is certain unless the data is missing or the signer may raise: then its connection
        // is opened now, and the server answers the login while the signature is made.
        const bool noData = ARequest.Data.empty();
        std::unique_ptr<TRedisChannel::TPreparedSend> prepared;
        // When signing may raise, no connection is opened until signing succeeds; an exception
        // skips the send and leaves only a log line.
        if (!noData && !(signer && signer->SigningMayRaise()))
            prepared = TRedisChannel::PrepareSend(channel);
        std::string result;
        if (signer) {
            // SignData takes the data by move, so the request no longer holds it, while SignHash
            // reads it in place.
            result = AHash ? signer->SignHash(ARequest.Data, ARequest.SignType, ARequest.IncludeTimeStamp)
                           : signer->SignData(std::move(ARequest.Data), ARequest.SignType, ARequest.IncludeTimeStamp);
        }
        if (noData) {
            TLog::Log(ARequest.SN + " OnMessage (SIGN): <відсутні дані>");
            return;
        }
        // Reached when signing might have raised or there is no signer; the connection opens only
        // now.
        if (!prepared)
            prepared = TRedisChannel::PrepareSend(channel);
        // Without a signer the result stays empty and is still sent as the reply.
        TRedisChannel::SendData(std::move(prepared), channel, ARequest.SN, ARequest.TypeMsg, ARequest.Key, result,
                                false);
    } catch (const std::exception& error) {
        TLog::Log(ARequest.SN + " OnMessage (SIGN): " + error.what());
    }
}

void TSignEvent::SendReply(const TRequest& ARequest, const std::string& AData)
{
    // VERSION and LOG replies carry an empty serial, unlike signing replies, and open their
    // connection inside SendData.
    TRedisChannel::SendData(TRedisChannel::ChannelPrefix + ARequest.Key, "", ARequest.TypeMsg, ARequest.Key, AData,
                            false);
}

void TSignEvent::OnIdentify(const std::string& ASN, const std::string& AGuid)
{
    const auto signers = Signers();
    const TActiveKeys::TSigner signer = signers ? signers->Find(ASN) : nullptr;
    if (!signer)
        return;
    // A fixed text signed with type 4 proves the key can sign; an empty signature sends nothing.
    const std::string signature = signer->SignData("TEST", 4, false);
    if (signature.empty())
        return;
    // Signing takes time: the key may have been deactivated meanwhile, and then nothing goes out.
    TRedisChannel::ReSendIdentify(ASN, AGuid, GetActivateJson(false, signature, false));
}

std::string TSignEvent::GetActivateJson(bool AIsObject, const std::string& ASignData, bool AAddCountThread)
{
    const bool service = IsServiceRole();
    const std::string& session = AppConfig().acSessionId;
    const auto signers = Signers();

    nlohmann::ordered_json info;
    info["APP"] = AppConfig().acAppVersion;
    info["signed"] = ASignData;
    info["os"] = GetOsDescription();
    info["COMP"] = GetLocalComputerName();
    // The channel field is the app id for the service role and the session id otherwise; the id
    // key below switches the same way.
    info["channel"] = service ? TParam::GetAppId() : session;
    info["version"] = AppConfig().acAppVersion;
    info[service ? "service_id" : "app_id"] = session;
    info["key_count"] = FKeyCount.load();
    info["key_count_active"] = signers ? signers->Count() : 0;
    info["auto_update"] = TParam::GetAutoUpdate();
    info["auto_update_planner"] = TParam::GetAutoUpdatePlanner();
    // The auto-update hours go out as JSON strings, not numbers.
    info["auto_update_from"] = std::to_string(TParam::GetAutoUpdateFrom());
    info["auto_update_to"] = std::to_string(TParam::GetAutoUpdateTo());
    info["auto_update_only_work_day"] = TParam::GetAutoUpdateOnlyWorkDay();
    if (AAddCountThread)
        info["thread_count"] = GetProcessThreadCount();

    // ordered_json keeps the insertion order. The replace handler substitutes invalid UTF-8
    // instead of throwing, so a computer name with broken bytes does not stop the reply.
    const std::string text = info.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // With AIsObject false, a text {"APP":...} becomes [{"APP":...}].
    return AIsObject ? text : "[" + text + "]";
}

void TSignEvent::ResetForTests()
{
    SetSigners(nullptr);
    FKeyCount = 0;
}

}  // namespace korvel
