// What the server sees of the program's publications, command by command (MONITOR): each one on a
// connection of its own that logs in (AUTH, then CLIENT SETNAME with the channel + "SEND"), publishes
// the envelope once and closes; nothing is published over a login the server refused.

#include "channel/Envelope.h"
#include "channel/RedisChannel.h"
#include "foundation/Param.h"

#include "ChannelTestGround.h"
#include "fixtures/RedisServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace korvel {
namespace {

// An argument as MONITOR shows it: in quotes, with quotes, backslashes and control bytes escaped.
std::string Shown(const std::string& AText)
{
    std::string shown = "\"";
    for (const char c : AText) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        }
    }
    return shown + "\"";
}

// The commands of each client address, in the order the server ran them, without time stamps.
std::map<std::string, std::vector<std::string>> CommandsByClient(const std::vector<std::string>& ALines)
{
    std::map<std::string, std::vector<std::string>> commands;
    for (const std::string& line : ALines) {
        const auto open = line.find('[');
        const auto close = line.find("] ", open);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string client = line.substr(open + 1, close - open - 1);
        commands[client.substr(client.find(' ') + 1)].push_back(line.substr(close + 2));
    }
    return commands;
}

class RedisWireTest : public test::ChannelTestGround {
protected:
    void SetUp() override
    {
        ChannelTestGround::SetUp();
        TRedisChannel::Setup(false, test::ChannelTestClientId, nullptr, nullptr);
    }
};

TEST_F(RedisWireTest, EachPublicationLogsInAndPublishesOnceOnANewConnection)
{
    test::RedisMonitor monitor(FRedis);
    // Plain, and opened ahead as a signing request opens it before the signature is made.
    TRedisChannel::SendData("korvel_database_{W1}", "SN1", "SIGN", "{W1}", "U0lHMQ==", false);
    auto prepared = TRedisChannel::PrepareSend("korvel_database_{W2}");
    TRedisChannel::SendData(std::move(prepared), "korvel_database_{W2}", "SN2", "Sign", "{W2}", "U0lHMg==", false);

    const auto lines = monitor.WaitFor("\"korvel_database_{W2}\"");
    std::vector<std::vector<std::string>> publications;
    for (const auto& [client, commands] : CommandsByClient(lines))
        publications.push_back(commands);
    const std::vector<std::vector<std::string>> expected = {
        {"\"AUTH\" \"(redacted)\" \"(redacted)\"", "\"CLIENT\" \"SETNAME\" \"korvel_database_{W1}SEND\"",
         "\"PUBLISH\" \"korvel_database_{W1}\" " + Shown(BuildEnvelope("SIGN", "SN1", "{W1}", "U0lHMQ==", false))},
        {"\"AUTH\" \"(redacted)\" \"(redacted)\"", "\"CLIENT\" \"SETNAME\" \"korvel_database_{W2}SEND\"",
         "\"PUBLISH\" \"korvel_database_{W2}\" " + Shown(BuildEnvelope("Sign", "SN2", "{W2}", "U0lHMg==", false))},
    };
    // One client address per publication; the monitor's own connection shows none.
    std::sort(publications.begin(), publications.end());
    EXPECT_EQ(publications, expected);
}

// A connection opened while a long signature is made may be closed by the server's idle time-out
// before the reply goes out: the reply then goes out on a new one.
TEST_F(RedisWireTest, AReplyWhoseConnectionTheServerClosedMeanwhileGoesOutOnANewOne)
{
    FRedis.Command({"CONFIG", "SET", "timeout", "1"});
    test::RedisSubscriber reply(FRedis, "korvel_database_{W4}");
    auto prepared = TRedisChannel::PrepareSend("korvel_database_{W4}");
    const auto named = [&] {
        const auto names = FRedis.ClientNames();
        return std::find(names.begin(), names.end(), "korvel_database_{W4}SEND") != names.end();
    };
    ASSERT_TRUE(test::WaitUntil(named)) << "the connection has logged in";
    ASSERT_TRUE(test::WaitUntil([&] { return !named(); })) << "the server closes it when idle";
    TRedisChannel::SendData(std::move(prepared), "korvel_database_{W4}", "SN4", "SIGN", "{W4}", "U0lHNA==", false);

    EXPECT_EQ(reply.WaitFor(1).size(), 1u);
    EXPECT_EQ(FLog->Text().find("SendData"), std::string::npos) << FLog->Text();
}

TEST_F(RedisWireTest, NothingIsPublishedOverARefusedLogin)
{
    test::RedisMonitor monitor(FRedis);
    TParam::WriteValue("REDIS_PASSWORD", "d3Jvbmc=");
    TRedisChannel::SendData(std::move(TRedisChannel::PrepareSend("korvel_database_{W3}")), "korvel_database_{W3}",
                            "SN3", "SIGN", "{W3}", "U0lHMw==", false);
    FRedis.Publish("marker", "after the refused login");

    const auto lines = monitor.WaitFor("\"marker\"");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("{W3}"), std::string::npos) << line;
    const std::string log = FLog->Text();
    EXPECT_NE(log.find("SendData (SIGN): WRONGPASS"), std::string::npos) << "AUTH's refusal is told: " << log;
}

}  // namespace
}  // namespace korvel
