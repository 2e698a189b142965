/*
 * Checks how channel envelopes are written and read. BuildEnvelope gives compact JSON whose
 * checksum is the MD5 of the key with a salt. HandleEnvelope reads a received text and checks that
 * checksum. It then hands each request to ChannelState().OnMessage, logs a rejected text with its
 * reason, and lets an IDENTIFY reply clear the matching pending identification. The fixture sets
 * the shared client id, session and version before each test, records every OnMessage call, and
 * reads the log from a window-lines sink, so each test sees only its own lines.
 */
#include "channel/Envelope.h"
#include "channel/ChannelState.h"
#include "foundation/AppConfig.h"
#include "foundation/Constants.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <optional>
#include <vector>

namespace korvel {
namespace {

using OrderedJson = nlohmann::ordered_json;

// One OnMessage call, field for field, so a test can inspect exactly what the handler was given.
struct TReceived {
    std::string Channel, SN, TypeMsg, Key, Data;
    bool IncludeTimeStamp = false;
    std::int64_t SignType = 0;
};

// Lower-case hex of the MD5 of the text, computed apart from the code under test, so expected
// checksums do not come from the code being checked.
std::string Md5OfText(const std::string& AText)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest sets size to the digest length, which is 16 bytes for MD5, so the result has 32
    // hex digits.
    EVP_Digest(AText.data(), AText.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

class EnvelopeTest : public ::testing::Test {
protected:
    // ChannelState and AppConfig are shared globals, so each test starts from a known client id,
    // session and version, and from an empty identification list.
    void SetUp() override
    {
        TLog::ResetForTests();
        TLog::AttachWindowLines(FLog);
        ChannelState().FClientId = "{CLIENT}";
        AppConfig() = {"1.2.3.4", "{SESSION}"};
        ChannelState().OnMessage = [this](const std::string& AChannel, const std::string& ASN,
                                          const std::string& ATypeMsg, const std::string& AKey,
                                          const std::string& AData, bool AIncludeTimeStamp, std::int64_t ASignType) {
            FReceived.push_back({AChannel, ASN, ATypeMsg, AKey, AData, AIncludeTimeStamp, ASignType});
        };
        ChannelState().FIdentifyList.Clear();
    }
    // Clearing OnMessage keeps the lambda, which captures this, from outliving the fixture.
    void TearDown() override
    {
        TLog::ResetForTests();
        ChannelState().OnMessage = nullptr;
        ChannelState().FIdentifyList.Clear();
    }

    // A request as the server sends it; AChange edits the members before it is written.
    static std::string Request(const std::function<void(OrderedJson&)>& AChange = {})
    {
        // A valid request: the checksum matches the key and is_request is true, so it is accepted
        // when left unchanged.
        OrderedJson envelope = {
            {"message_type", "SIGN"}, {"serial", "0123ABCD"},
            {"key", "{KEY}"},         {"checksum", Md5OfText("{KEY}" + std::string(constants::ChecksumSalt))},
            {"data", "VEVTVA=="},     {"is_request", true}};
        if (AChange)
            AChange(envelope);
        return envelope.dump();
    }

    // Takes the pending lines, so each call sees only what was logged since the previous call.
    std::vector<std::string> LogLines() { return FLog->TakePending(); }

    // The single line logged for a rejected text: "Msg: " + reason + CR LF + the text.
    void ExpectRejected(const std::string& AText, const std::string& AReason)
    {
        FReceived.clear();
        HandleEnvelope("ch", AText);
        EXPECT_TRUE(FReceived.empty()) << AText;
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << AText;
        // Everything up to the first ": " is what the log puts in front of each message, and it is
        // dropped before comparing.
        EXPECT_EQ(lines[0].substr(lines[0].find(": ") + 2), "Msg: " + AReason + "\r\n" + AText);
    }

    TReceived Accepted(const std::string& AText)
    {
        FReceived.clear();
        // Uses the client's own channel name, and expects no log line and exactly one handler
        // call.
        HandleEnvelope("korvel_database_{CLIENT}", AText);
        EXPECT_TRUE(LogLines().empty()) << AText;
        EXPECT_EQ(FReceived.size(), 1u) << AText;
        return FReceived.empty() ? TReceived{} : FReceived.front();
    }

    std::shared_ptr<TLogWindowLines> FLog = std::make_shared<TLogWindowLines>();
    std::vector<TReceived> FReceived;
};

TEST_F(EnvelopeTest, BuildsCompactEnvelopeInFixedOrder)
{
    // The data string keeps "б" as raw UTF-8 and escapes only the inner quotes. The client_id,
    // session_id and version members come from the shared state set in SetUp.
    const std::string text = BuildEnvelope("IDENTIFY", "S1", "{K}", R"([{"a":"б"}])", true);
    EXPECT_EQ(text, R"({"message_type":"IDENTIFY","serial":"S1","client_id":"{CLIENT}","session_id":"{SESSION}",)"
                    R"("version":"1.2.3.4","key":"{K}","checksum":")" +
                        Md5OfText("{K}" + std::string(constants::ChecksumSalt)) +
                        R"(","data":"[{\"a\":\"б\"}]","is_request":true})");
    // The last argument becomes is_request, which is always the last member written.
    EXPECT_NE(BuildEnvelope("SIGN", "", "{K}", "", false).find(R"("is_request":false})"), std::string::npos);
}

TEST_F(EnvelopeTest, ChecksumFoldsNonAsciiToQuestionMarks)
{
    EXPECT_EQ(MessageChecksum("ключ"), Md5OfText("????" + std::string(constants::ChecksumSalt)));
}

TEST_F(EnvelopeTest, SignRequestReachesTheHandlerWithDefaults)
{
    const TReceived r = Accepted(Request());
    EXPECT_EQ(r.Channel, "korvel_database_{CLIENT}");
    EXPECT_EQ(r.SN, "0123ABCD");
    EXPECT_EQ(r.TypeMsg, "SIGN");
    EXPECT_EQ(r.Key, "{KEY}");
    EXPECT_EQ(r.Data, "VEVTVA==");
    // Absent optional members take defaults: the content time stamp is on and the sign type is 4.
    EXPECT_TRUE(r.IncludeTimeStamp);
    EXPECT_EQ(r.SignType, 4);
}

TEST_F(EnvelopeTest, AcceptedVariants)
{
    struct Case {
        const char* Name;
        std::function<void(OrderedJson&)> Change;
        std::function<void(const TReceived&)> Check;
    };
    // Each case edits the valid request once and checks one effect. A null CADES, or the text
    // "null" in any case, falls back to 4, while any integer, -1 included, is passed on. A serial
    // that is "NULL", null or absent becomes empty.
    const Case cases[] = {
        {"upper-case checksum",
         [](OrderedJson& e) {
             e["checksum"] = Md5OfText("{KEY}" + std::string(constants::ChecksumSalt));
             // Hex digits are compared without regard to case, so an upper-case checksum still
             // passes.
             for (auto& c : e["checksum"].get_ref<std::string&>())
                 c = static_cast<char>(std::toupper(c));
         },
         [](const TReceived& r) { EXPECT_EQ(r.Key, "{KEY}"); }},
        {"lower-case type", [](OrderedJson& e) { e["message_type"] = "sign"; },
         [](const TReceived& r) {
             // The type is passed on as written, without being upper-cased.
             EXPECT_EQ(r.TypeMsg, "sign");
             EXPECT_EQ(r.Data, "VEVTVA==");
         }},
        {"CADES null", [](OrderedJson& e) { e["CADES"] = nullptr; },
         [](const TReceived& r) { EXPECT_EQ(r.SignType, 4); }},
        {"CADES text null", [](OrderedJson& e) { e["CADES"] = "NuLL"; },
         [](const TReceived& r) { EXPECT_EQ(r.SignType, 4); }},
        {"CADES 16", [](OrderedJson& e) { e["CADES"] = 16; }, [](const TReceived& r) { EXPECT_EQ(r.SignType, 16); }},
        {"CADES -1", [](OrderedJson& e) { e["CADES"] = -1; }, [](const TReceived& r) { EXPECT_EQ(r.SignType, -1); }},
        {"time-stamp off", [](OrderedJson& e) { e["INCLUDE_CONTENT_TIMESTAMP"] = false; },
         [](const TReceived& r) { EXPECT_FALSE(r.IncludeTimeStamp); }},
        {"SIGN_HASH",
         [](OrderedJson& e) {
             e["message_type"] = "Sign_Hash";
             e["CADES"] = 1;
         },
         [](const TReceived& r) {
             EXPECT_EQ(r.TypeMsg, "Sign_Hash");
             EXPECT_EQ(r.SignType, 1);
         }},
        {"VERSION without data",
         [](OrderedJson& e) {
             // For VERSION the data may be absent and a text CADES does not cause a rejection; the
             // handler gets empty data and the defaults.
             e["message_type"] = "VERSION";
             e.erase("data");
             e["CADES"] = "x";
         },
         [](const TReceived& r) {
             EXPECT_EQ(r.Data, "");
             EXPECT_EQ(r.SignType, 4);
             EXPECT_TRUE(r.IncludeTimeStamp);
         }},
        {"serial NULL", [](OrderedJson& e) { e["serial"] = "NULL"; }, [](const TReceived& r) { EXPECT_EQ(r.SN, ""); }},
        {"serial null", [](OrderedJson& e) { e["serial"] = nullptr; }, [](const TReceived& r) { EXPECT_EQ(r.SN, ""); }},
        {"serial absent", [](OrderedJson& e) { e.erase("serial"); }, [](const TReceived& r) { EXPECT_EQ(r.SN, ""); }},
        {"unknown type", [](OrderedJson& e) { e["message_type"] = "PING"; },
         [](const TReceived& r) { EXPECT_EQ(r.TypeMsg, "PING"); }},
        {"key null",
         [](OrderedJson& e) {
             // A key of "Null" reaches the handler as empty, yet the checksum is still computed
             // over the four letters as sent.
             e["key"] = "Null";
             e["checksum"] = Md5OfText("Null" + std::string(constants::ChecksumSalt));
         },
         [](const TReceived& r) { EXPECT_EQ(r.Key, ""); }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case in any failure raised inside Accepted or inside the check.
        SCOPED_TRACE(c.Name);
        c.Check(Accepted(Request(c.Change)));
    }
}

TEST_F(EnvelopeTest, NumbersReadAsTextKeepTheirDigits)
{
    std::string text = Request();
    const std::string serial = R"("serial":"0123ABCD")";
    // A 30-digit serial, too large for any integer type, is written as a bare number, and it must
    // come back with every digit.
    text.replace(text.find(serial), serial.size(), R"("serial":123456789012345678901234567890)");
    EXPECT_EQ(Accepted(text).SN, "123456789012345678901234567890");

    const std::string key = "12345678901234567890123";
    const std::string withNumberKey = Request([&](OrderedJson& e) {
        e["key"] = 0;
        e["checksum"] = Md5OfText(key + std::string(constants::ChecksumSalt));
    });
    std::string numeric = withNumberKey;
    // "key":0 is seven characters long. Swapping in a 23-digit bare number keeps the checksum
    // valid, because it was computed over those digits.
    numeric.replace(numeric.find(R"("key":0)"), 7, R"("key":)" + key);
    EXPECT_EQ(Accepted(numeric).Key, key);
}

TEST_F(EnvelopeTest, RejectedTextsAreLoggedWithTheReason)
{
    // A checksum over the key without the salt, or over another key, is refused, and the reason
    // quotes the received checksum.
    const std::string noSalt = Md5OfText("{KEY}");
    ExpectRejected(Request([&](OrderedJson& e) { e["checksum"] = noSalt; }),
                   "checksum is not correct (" + noSalt + ")");
    const std::string otherKey = Md5OfText("{OTHER}" + std::string(constants::ChecksumSalt));
    ExpectRejected(Request([&](OrderedJson& e) { e["checksum"] = otherKey; }),
                   "checksum is not correct (" + otherKey + ")");
    // An array is logged as not being an object, unlike non-JSON text, which is dropped silently.
    ExpectRejected(R"([1,2])", "JSON value is not an object");
    ExpectRejected(Request([](OrderedJson& e) { e.erase("data"); }), "Value 'data' not found");
    ExpectRejected(Request([](OrderedJson& e) { e["data"] = nullptr; }), "Value 'data' is not a string or a number");
    ExpectRejected(Request([](OrderedJson& e) { e["INCLUDE_CONTENT_TIMESTAMP"] = nullptr; }),
                   "Value 'INCLUDE_CONTENT_TIMESTAMP' is not a boolean");
    ExpectRejected(Request([](OrderedJson& e) { e["CADES"] = "16"; }), "Value 'CADES' is not a number");
    ExpectRejected(Request([](OrderedJson& e) { e["CADES"] = true; }), "Value 'CADES' is not a number");
    // CADES must be a JSON integer: a string of digits or a boolean is not a number, and 1.5 is
    // not a 64-bit integer.
    ExpectRejected(Request([](OrderedJson& e) { e["CADES"] = 1.5; }), "Value 'CADES' is not a 64-bit integer");
    ExpectRejected(Request([](OrderedJson& e) { e["serial"] = true; }), "Value 'serial' is not a string or a number");
    ExpectRejected(Request([](OrderedJson& e) { e["is_request"] = "true"; }), "Value 'is_request' is not a boolean");
    ExpectRejected(Request([](OrderedJson& e) { e.erase("message_type"); }), "Value 'message_type' not found");
    ExpectRejected(Request([](OrderedJson& e) { e["message_type"] = OrderedJson::array(); }),
                   "Value 'message_type' is not a string or a number");
    ExpectRejected(Request([](OrderedJson& e) { e.erase("key"); }), "Value 'key' not found");
    // A missing checksum has its own reason, unlike other missing members, which are reported as
    // "Value ... not found".
    ExpectRejected(Request([](OrderedJson& e) { e.erase("checksum"); }), "checksum is missing");
}

// A flood of huge rejected envelopes must not fill the log: the line keeps the beginning, whole
// characters only, and says how much was left out.
TEST_F(EnvelopeTest, AHugeRejectedTextIsLoggedByItsBeginning)
{
    // The byte offset of the data value. The checksum "bad" makes the text rejected, and only the
    // data changes later, so this offset still holds in the huge text.
    const std::size_t dataAt = Request([](OrderedJson& e) {
                                   e["checksum"] = "bad";
                                   e["data"] = "#";
                               }).find('#');
    // The two bytes of "ж" are the 4096th and the 4097th.
    const std::string text = Request([&](OrderedJson& e) {
        e["checksum"] = "bad";
        // Worked example: with dataAt bytes before the data, 4095 - dataAt letters A put "ж" at
        // byte offsets 4095 and 4096, and the 20 MiB of B make the text huge.
        e["data"] = std::string(4095 - dataAt, 'A') + "ж" + std::string(20 << 20, 'B');
    });
    HandleEnvelope("ch", text);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string line = lines[0].substr(lines[0].find(": ") + 2);
    const std::string head = "Msg: checksum is not correct (bad)\r\n";
    ASSERT_EQ(line.rfind(head, 0), 0u);
    const std::size_t shown = line.find("... (ще ") - head.size();
    // Cutting at 4096 bytes would split "ж", so the shown part stops at 4095 bytes, on a whole
    // character.
    EXPECT_EQ(shown, 4095u);
    EXPECT_EQ(line.substr(head.size(), shown), text.substr(0, shown));
    // The tail reports the bytes left out, which is the full text size minus the 4095 shown.
    EXPECT_EQ(line.substr(head.size() + shown),
              "... (ще " + std::to_string(text.size() - shown) + " байт не показано)");
    EXPECT_TRUE(FReceived.empty());
}

TEST_F(EnvelopeTest, TextsWithoutARequestFlagAreDroppedSilently)
{
    // Non-JSON text, empty text, truncated JSON, a request without is_request, and an empty object
    // produce neither a handler call nor a log line.
    for (const std::string& text : {std::string("not json"), std::string(""), std::string("{\"a\":"),
                                    Request([](OrderedJson& e) { e.erase("is_request"); }), std::string("{}")}) {
        HandleEnvelope("ch", text);
        EXPECT_TRUE(FReceived.empty()) << text;
        EXPECT_TRUE(LogLines().empty()) << text;
    }
}

TEST_F(EnvelopeTest, AcknowledgementClearsOnlyTheMatchingIdentification)
{
    auto& pending = ChannelState().FIdentifyList;
    // A pending identification pairs a serial with a key, and an IDENTIFY reply removes the entry
    // whose key equals its own.
    pending.Put("S1", "{KEY}");
    pending.Put("S2", "{OTHER}");
    const auto ack = [](const std::string& AType, const std::string& AKey) {
        return Request([&](OrderedJson& e) {
            e["message_type"] = AType;
            e["key"] = AKey;
            e["checksum"] = Md5OfText(AKey + std::string(constants::ChecksumSalt));
            // is_request false marks a reply. Data is removed, and a reply without it still logs
            // nothing.
            e["is_request"] = false;
            e.erase("data");
        });
    };

    HandleEnvelope("ch", ack("IDENTIFY", "{key}"));  // keys compare exactly
    HandleEnvelope("ch", ack("SIGN", "{KEY}"));      // only IDENTIFY acknowledges
    EXPECT_EQ(pending.Snapshot().size(), 2u);

    // The type is compared without regard to case: the lower-case identify removes S1, leaves S2,
    // and reaches neither OnMessage nor the log.
    HandleEnvelope("ch", ack("identify", "{KEY}"));
    EXPECT_FALSE(pending.Find("S1"));
    EXPECT_EQ(pending.Find("S2"), "{OTHER}");
    EXPECT_TRUE(FReceived.empty());
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace korvel
