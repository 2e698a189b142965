#include "channel/Envelope.h"

#include "channel/ChannelState.h"
#include "channel/EnvelopeReader.h"
#include "foundation/AppConfig.h"
#include "foundation/Constants.h"
#include "foundation/Digests.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvel {
namespace {

bool IsNullText(const std::string& AText)
{
    return AsciiLower(AText) == "null";
}

struct TRequestOptions {
    bool IncludeTimeStamp = true;
    std::int64_t SignType = 4;
    std::string Data;
};

// Only signing requests carry options and data; other requests keep the defaults.
TRequestOptions ReadRequestOptions(TEnvelopeReader& AEnvelope, const std::string& ATypeMsg)
{
    TRequestOptions options;
    const std::string type = AsciiUpper(ATypeMsg);
    if (type != "SIGN" && type != "SIGN_HASH")
        return options;
    if (AEnvelope.Has("INCLUDE_CONTENT_TIMESTAMP"))
        options.IncludeTimeStamp = AEnvelope.ReadBoolean("INCLUDE_CONTENT_TIMESTAMP");
    const auto cades = AEnvelope.KindOf("CADES");
    const bool cadesIsDefault = !cades || *cades == TEnvelopeReader::TKind::Null ||
                                (*cades == TEnvelopeReader::TKind::String && IsNullText(AEnvelope.ReadText("CADES")));
    if (!cadesIsDefault)
        options.SignType = AEnvelope.ReadInt64("CADES");
    options.Data = AEnvelope.TakeText("data");
    return options;
}

void Route(const std::string& AChannel, TEnvelopeReader& AEnvelope)
{
    const std::string typeMsg = AEnvelope.ReadText("message_type");
    if (!AEnvelope.Has("checksum"))
        throw EEnvelopeError("checksum is missing");
    const std::string checksum = AEnvelope.ReadText("checksum");
    const std::string keyText = AEnvelope.ReadText("key");
    if (AsciiLower(checksum) != MessageChecksum(keyText))
        throw EEnvelopeError("checksum is not correct (" + checksum + ")");
    const std::string key = IsNullText(keyText) ? std::string() : keyText;

    std::string serial;
    if (const auto kind = AEnvelope.KindOf("serial"); kind && *kind != TEnvelopeReader::TKind::Null) {
        serial = AEnvelope.ReadText("serial");
        if (IsNullText(serial))
            serial.clear();
    }

    if (AEnvelope.ReadBoolean("is_request")) {
        TRequestOptions options = ReadRequestOptions(AEnvelope, typeMsg);
        if (const auto& onMessage = ChannelState().OnMessage)
            onMessage(AChannel, serial, typeMsg, key, std::move(options.Data), options.IncludeTimeStamp,
                      options.SignType);
        return;
    }
    if (AsciiUpper(typeMsg) != "IDENTIFY")
        return;
    try {
        ChannelState().FIdentifyList.Acknowledge(key);
    } catch (const std::exception& error) {
        TLog::Log(std::string("IDENTIFY: ") + error.what());
    }
}

}  // namespace

std::string MessageChecksum(const std::string& AKey)
{
    return MD5Hex(AKey + std::string(constants::ChecksumSalt));
}

namespace {

// A member's text as JSON. Base64 and other plain printable ASCII goes in as it is; anything else
// through the JSON writer. A signature is thus copied once, into the envelope.
void AppendJsonText(std::string& AOut, const std::string& AText)
{
    const bool plain = std::all_of(AText.begin(), AText.end(), [](char AChar) {
        const auto c = static_cast<unsigned char>(AChar);
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (!plain) {
        AOut += nlohmann::json(AText).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    AOut += '"';
    AOut += AText;
    AOut += '"';
}

void AppendMember(std::string& AOut, const char* AName, const std::string& AText)
{
    AOut += AOut.size() == 1 ? "\"" : ",\"";
    AOut += AName;
    AOut += "\":";
    AppendJsonText(AOut, AText);
}

}  // namespace

std::string BuildEnvelope(const std::string& ATypeMsg, const std::string& ASN, const std::string& AKey,
                          const std::string& AData, bool ARequest)
{
    std::string envelope;
    envelope.reserve(AData.size() + 512);
    envelope += '{';
    AppendMember(envelope, "message_type", ATypeMsg);
    AppendMember(envelope, "serial", ASN);
    AppendMember(envelope, "client_id", ChannelState().FClientId);
    AppendMember(envelope, "session_id", AppConfig().acSessionId);
    AppendMember(envelope, "version", AppConfig().acAppVersion);
    AppendMember(envelope, "key", AKey);
    AppendMember(envelope, "checksum", MessageChecksum(AKey));
    AppendMember(envelope, "data", AData);
    envelope += ARequest ? ",\"is_request\":true}" : ",\"is_request\":false}";
    return envelope;
}

namespace {

// A rejected envelope is shown in its log line up to this many bytes: enough to recognise it, and
// a flood of huge ones cannot fill the log.
constexpr std::size_t ShownEnvelopeBytes = 4096;

// The text as a rejection's log line shows it.
std::string ShownText(const std::string& AMessage)
{
    if (AMessage.size() <= ShownEnvelopeBytes)
        return AMessage;
    std::size_t shown = ShownEnvelopeBytes;
    while (shown > 0 && (static_cast<unsigned char>(AMessage[shown]) & 0xC0) == 0x80)
        --shown;  // not inside a UTF-8 character
    return AMessage.substr(0, shown) + "... (ще " + std::to_string(AMessage.size() - shown) + " байт не показано)";
}

bool Claimed(const TEnvelopeReader& AEnvelope, const TEnvelopeClaim& AClaim)
{
    if (!AClaim)
        return true;
    const auto kind = AEnvelope.KindOf("key");
    // Without a key the envelope is refused further on, wherever it arrives.
    if (kind != TEnvelopeReader::TKind::String && kind != TEnvelopeReader::TKind::Number)
        return true;
    return AClaim(AEnvelope.ReadText("key"));
}

}  // namespace

void HandleEnvelope(const std::string& AChannel, std::string AMessage, const TEnvelopeClaim& AClaim)
{
    const std::string shown = ShownText(AMessage);
    try {
        auto envelope = TEnvelopeReader::Parse(std::move(AMessage));
        std::string().swap(AMessage);  // a big request is not held twice while it is worked
        if (!envelope || !envelope->Has("is_request") || !Claimed(*envelope, AClaim))
            return;
        Route(AChannel, *envelope);
    } catch (const std::exception& error) {
        // Reader errors name the member; nothing may end the subscription that called us.
        TLog::Log("Msg: " + std::string(error.what()) + "\r\n" + shown);
    } catch (...) {
        TLog::Log("Msg: unknown error\r\n" + shown);
    }
}

}  // namespace korvel
