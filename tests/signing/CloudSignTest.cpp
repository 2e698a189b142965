/*
 * Drives the cloud-signing request against a local HTTPS server and checks what goes out and what
 * comes back. The fixture loads an authority list that maps issuer names to a cloud type and fills
 * in one cloud key. Serve starts a recording server and points WEB_URL at it; each test then calls
 * Sign and reads the recorded request or the signer's certificate data. FormFields and
 * PercentDecoded turn the recorded body back into ordered name/value pairs, so field order and
 * escaping are compared exactly.
 */
#include "SignTestFixture.h"

#include "foundation/DateTime.h"
#include "foundation/Param.h"

#include <utility>

namespace korvel {
namespace {

using test::HttpsServer;
using test::ServerIdentity;
using test::SignTest;
using TFields = std::vector<std::pair<std::string, std::string>>;

// Route the servers answer on; the first test also checks that the request path equals it.
const std::string Endpoint = "/api/v1/cloud-sign";

// Three authorities keyed by issuer name. The third's cloud type differs from the first's only in
// letter case, which lets the tests show that the choice of identity fields is case-sensitive.
const std::string CloudAuthorities = R"([
  {"issuerCNs": ["Вчасно"], "cloud_type": "vchasno"},
  {"issuerCNs": ["Інший"], "cloud_type": "other-cloud"},
  {"issuerCNs": ["Регістр"], "cloud_type": "Vchasno"}
])";

// Reverses form URL-encoding: '+' becomes a space and each "%XX" becomes the byte with that hex
// value, so "a+b%26c" gives "a b&c". Multi-byte UTF-8 characters come back byte by byte. A '%'
// with fewer than two characters after it is kept as it is, and non-hex digits make std::stoi
// throw.
std::string PercentDecoded(const std::string& AText)
{
    std::string text;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '+') {
            text += ' ';
        } else if (AText[i] == '%' && i + 2 < AText.size()) {
            text += static_cast<char>(std::stoi(AText.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += AText[i];
        }
    }
    return text;
}

// The form body's fields in the order sent.
TFields FormFields(const std::string& ABody)
{
    TFields fields;
    std::size_t start = 0;
    // Uses <= so that a final field after the last '&', or the only field of a body without '&',
    // is still read. For "a=1&b=2" the passes cut at 3 and then at 7, and start becomes 8, which
    // ends the loop.
    while (start <= ABody.size()) {
        // find gives npos when no '&' follows, and min clamps that to the end of the body.
        const std::size_t end = std::min(ABody.find('&', start), ABody.size());
        const std::string field = ABody.substr(start, end - start);
        const std::size_t equals = field.find('=');
        fields.emplace_back(PercentDecoded(field.substr(0, equals)), PercentDecoded(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

class CloudSignTest : public SignTest {
protected:
    // The password mixes a space, '&', '=' and Cyrillic, so it only comes back equal after
    // PercentDecoded if the client escaped every one of them. The creator name selects the first
    // authority.
    void SetUp() override
    {
        SignTest::SetUp();
        LoadList(CloudAuthorities);
        FKey.pkCreatorName = "Вчасно";
        FKey.pkLogin = "3012345678";
        FKey.pkToken = "token-1";
        FKey.pkPassword = "pa ss&=ключ";
        FKey.pkEdrpou = "12345678";
        FKey.pkSN = "2F1A0001";
    }

    // A server answering the cloud-signing request; WEB_URL points at it.
    std::unique_ptr<HttpsServer> Serve(int AStatus, const std::string& AAnswer)
    {
        // The trusted identity's certificate lets the client accept the TLS connection. Requests
        // are recorded only while the returned server lives, so callers keep it across Sign.
        auto server = std::make_unique<HttpsServer>(FCertificates.For(ServerIdentity::Trusted));
        server->Routes().Post(Endpoint, server->Reply(AStatus, AAnswer));
        server->Start();
        ServeWeb(*server);
        return server;
    }

    std::string Sign(const std::string& AData = "VEVTVA==", bool AReadSigner = false, bool ATimeStamp = false,
                     std::int64_t AType = 4)
    {
        // Defaults: no signer data read, no timestamp, signature type 4.
        return TSignTestAccess::CloudSign(FSign, FKey, AData, AReadSigner, ATimeStamp, AType);
    }

    TPrivateKey FKey;
    TSign FSign;
};

TEST_F(CloudSignTest, FieldsGoInOrderWithTheKeyIdentityOfTheServiceType)
{
    const auto server = Serve(200, R"({"signed": "MIIB"})");

    // 8589934596 is 2^33 + 4, above 32 bits, so the recorded field shows the type is sent without
    // being cut to 32 bits.
    EXPECT_EQ(Sign("VEVTVA==", false, true, 8589934596), "MIIB");

    const auto request = server->Recorded().Requests().at(0);
    EXPECT_EQ(request.Path, Endpoint);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    // For the first authority's cloud type the login goes out as key_id after the token, and the
    // timestamp flag is sent as "1".
    EXPECT_EQ(FormFields(request.Body), (TFields{{"token", "token-1"},
                                                 {"key_id", "3012345678"},
                                                 {"data", "VEVTVA=="},
                                                 {"edrpou", "12345678"},
                                                 {"serial", "2F1A0001"},
                                                 {"sign_type_cades", "8589934596"},
                                                 {"password", "pa ss&=ключ"},
                                                 {"cloud_type", "vchasno"},
                                                 {"include_content_timestamp", "1"}}));
    // A successful signing writes nothing to the log.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(CloudSignTest, OtherServiceTypesSendTheDrfoCodeInstead)
{
    // Both other authorities, including the one whose type differs only in case, send the login as
    // drfo and no token.
    for (const std::string creator : {"Інший", "Регістр"}) {
        // A fresh server on each pass, so Requests().at(0) is always this pass's request.
        const auto server = Serve(200, R"({"signed": "MIIB"})");
        FKey.pkCreatorName = creator;
        Sign("Test", false, false, 4);
        const auto fields = FormFields(server->Recorded().Requests().at(0).Body);
        TFields expected{{"drfo", "3012345678"},
                         {"data", "Test"},
                         {"edrpou", "12345678"},
                         {"serial", "2F1A0001"},
                         {"sign_type_cades", "4"},
                         {"password", "pa ss&=ключ"},
                         {"cloud_type", creator == "Інший" ? "other-cloud" : "Vchasno"},
                         {"include_content_timestamp", "0"}};
        EXPECT_EQ(fields, expected) << creator;
    }
}

TEST_F(CloudSignTest, TestModeSendsToTheTestServer)
{
    const auto production = Serve(200, R"({"signed": "production"})");
    HttpsServer testing(FCertificates.For(ServerIdentity::Trusted));
    testing.Routes().Post(Endpoint, testing.Reply(200, R"({"signed": "test"})"));
    testing.Start();
    ServeTestWeb(testing);
    // Debug mode makes the client send to the test web address instead of WEB_URL.
    TParam::SetDebug(true);

    EXPECT_EQ(Sign(), "test");
    // The production server must see no request at all.
    EXPECT_EQ(production->Recorded().Count(), 0u);
}

TEST_F(CloudSignTest, FailuresOfTheServiceAreRaised)
{
    {
        // An error status raises the prefixed message followed by the server's body as received.
        const auto server = Serve(500, R"({"error": "Невірний пароль"})");
        EXPECT_EQ(RaisedBy([this] { Sign(); }), R"(Виникла помилка (POST): {"error": "Невірний пароль"})");
    }
    {
        // A success status with an empty body raises a message of its own.
        const auto server = Serve(200, "");
        EXPECT_EQ(RaisedBy([this] { Sign(); }), "Не вдалося отримати відповідь від сервера");
    }
    // Pointing WEB_URL at a server that does not answer gives a transport failure. Only the prefix
    // is fixed; the length check makes sure some detail follows it.
    TParam::WriteValue("WEB_URL", FNoServer.Url(""));
    const std::string transport = RaisedBy([this] { Sign(); });
    EXPECT_TRUE(transport.starts_with("Виникла помилка (POST): ")) << transport;
    EXPECT_GT(transport.size(), std::string("Виникла помилка (POST): ").size());
    // None of these failures is written to the log; they are only raised.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(CloudSignTest, AnswerWithoutASignatureGivesNone)
{
    // A non-object answer, a null or missing "signed" and a body that is not JSON each give an
    // empty signature without raising.
    for (const std::string answer : {R"({"result": "ok"})", R"({"signed": null})", R"(["MIIB"])", "MIIB"}) {
        const auto server = Serve(200, answer);
        EXPECT_EQ(Sign(), "") << answer;
    }
}

TEST_F(CloudSignTest, SignerDataOfTheAnswerAreTakenWhenWanted)
{
    const std::string answer = R"({"signed": "MIIB", "signer": {"serial": "5E984D52", "subjFullName": "Петренко Петро",
        "subjOrg": "ТОВ Тест", "subjDRFOCode": "3012345678", "subjEDRPOUCode": "12345678",
        "certEndTime": "12.31.2027 23:59:58"}})";
    const auto server = Serve(200, answer);

    // Without AReadSigner the answer's signer block is ignored, so the certificate data stay
    // empty.
    Sign("VEVTVA==", false);
    EXPECT_EQ(FSign.CertInfo().Serial, "");

    EXPECT_EQ(Sign("Test", true), "MIIB");
    const TCertInfoRec& info = FSign.CertInfo();
    EXPECT_EQ(info.Serial, "5E984D52");
    EXPECT_EQ(info.SubjFullName, "Петренко Петро");
    EXPECT_EQ(info.SubjOrg, "ТОВ Тест");
    EXPECT_EQ(info.SubjDRFOCode, "3012345678");
    EXPECT_EQ(info.SubjEDRPOUCode, "12345678");
    // The end time is read month first: "12.31.2027 23:59:58" becomes 31 December 2027.
    EXPECT_EQ(DecodeDateTime(info.CertEndTime), (TDateTimeParts{2027, 12, 31, 23, 59, 58, 0}));
}

TEST_F(CloudSignTest, AbsentSignerFieldsLeaveTheCertificateDataAsTheyWere)
{
    TCertInfoRec& info = TSignTestAccess::CertInfo(FSign);
    // Known values are planted first so that each case shows which fields an answer overwrites.
    info = {"OLD", "Old Name", "Old Org", "1111111111", "22222222", 46000.5};
    struct TCase {
        const char* Answer;
        TCertInfoRec Expected;
    };
    // Expected values are copied when the array is built, before any case runs. The cases then run
    // in order against the same record, so "NEW" from the third case carries into the fourth.
    const TCase cases[] = {
        {R"({"signed": "MIIB"})", info},
        {R"({"signed": "MIIB", "signer": "none"})", info},
        {R"({"signed": "MIIB", "signer": {"serial": "NEW", "subjOrg": null}})",
         {"NEW", "Old Name", "Old Org", "1111111111", "22222222", 46000.5}},
        {R"({"signer": {"certEndTime": "31.12.2027"}})", {"NEW", "Old Name", "Old Org", "1111111111", "22222222", 0}},
    };
    // A signer block that is a string changes nothing, and a null subjOrg keeps the old one. The
    // last answer has no "signed" yet its signer data are still read; its end time "31.12.2027",
    // read month first, sets CertEndTime to 0.
    for (const auto& c : cases) {
        const auto server = Serve(200, c.Answer);
        Sign("Test", true);
        EXPECT_EQ(info.Serial, c.Expected.Serial) << c.Answer;
        EXPECT_EQ(info.SubjFullName, c.Expected.SubjFullName) << c.Answer;
        EXPECT_EQ(info.SubjOrg, c.Expected.SubjOrg) << c.Answer;
        EXPECT_EQ(info.SubjDRFOCode, c.Expected.SubjDRFOCode) << c.Answer;
        EXPECT_EQ(info.SubjEDRPOUCode, c.Expected.SubjEDRPOUCode) << c.Answer;
        EXPECT_EQ(info.CertEndTime, c.Expected.CertEndTime) << c.Answer;
    }
}

}  // namespace
}  // namespace korvel
