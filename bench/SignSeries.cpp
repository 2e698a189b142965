/*
 * Builds the JSON envelopes of SIGN requests and checks the replies against them. Request and
 * IsReply both take the serial and checksum from the message key, so a reply fits only the request
 * with the same key. IsReply also counts accepted replies whose data is empty.
 */
#include "SignSeries.h"

#include "channel/Envelope.h"

#include <nlohmann/json.hpp>

namespace korvel::bench {
namespace {

// The running number at the end of a message key ("bench-3-17" → 17).
std::size_t RequestNumber(const std::string& AKey)
{
    // A key with no '-' is read whole; std::stoul throws when the tail is not a number.
    return std::stoul(AKey.substr(AKey.rfind('-') + 1));
}

}  // namespace

// AKeyCount must not exceed ASerials.size().
TSignSeries::TSignSeries(const std::vector<std::string>& ASerials, std::size_t AKeyCount, std::string AData,
                         std::int64_t ASignType, bool AContentTimeStamp)
    : FSerials(ASerials.begin(), ASerials.begin() + static_cast<std::ptrdiff_t>(AKeyCount)), FData(std::move(AData)),
      FSignType(ASignType), FContentTimeStamp(AContentTimeStamp)
{
}

std::string TSignSeries::Request(const std::string& AKey) const
{
    return nlohmann::json{{"message_type", "SIGN"},
                          {"serial", SerialFor(AKey)},
                          {"key", AKey},
                          {"checksum", MessageChecksum(AKey)},
                          {"data", FData},
                          {"is_request", true},
                          {"CADES", FSignType},
                          {"INCLUDE_CONTENT_TIMESTAMP", FContentTimeStamp}}
        .dump();
}

bool TSignSeries::IsReply(const std::string& AKey, const std::string& AReply)
{
    // Bad JSON yields a discarded value rather than an exception, and the object check below
    // refuses it.
    const auto reply = nlohmann::json::parse(AReply, nullptr, false);
    // is_request defaults to true, so a reply without it is refused.
    if (!reply.is_object() || reply.value("message_type", "") != "SIGN" || reply.value("key", "") != AKey ||
        reply.value("serial", "") != SerialFor(AKey) || reply.value("checksum", "") != MessageChecksum(AKey) ||
        reply.value("is_request", true))
        return false;
    if (reply.value("data", "").empty())
        ++FUnsigned;
    return true;
}

const std::string& TSignSeries::SerialFor(const std::string& AKey) const
{
    // With 3 serials, "bench-3-17" gives 17 % 3 = 2, the third serial.
    return FSerials[RequestNumber(AKey) % FSerials.size()];
}

}  // namespace korvel::bench
