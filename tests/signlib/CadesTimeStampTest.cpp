// Time-stamps in signatures: CAdES-T's signature time-stamp, the content time-stamp, and what
// happens when the time-stamp server cannot give one.

#include "SignatureChecks.h"

#include "fixtures/HttpsServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TimeStampAuthority.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// Plain text is enough here; the byte-level content checks are in the BES and structure tests.
const std::string StampedData = "data to be signed and stamped";

class TimeStampTest : public testing::Test {
protected:
    void SetUp() override
    {
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        // Every test starts at CAdES-BES with no content time-stamp and turns on only what it
        // checks. The authority's query count then reflects just that.
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }
    // Turns the server off so later tests on this thread do not reach the stopped authority.
    void TearDown() override { SetTimeStampServer(false, "", ""); }

    static const TestSigningKeys& Keys() { return SharedSigningKeys(); }

    // StampedData embedded, or the hash value of StampedData (detached).
    static SignResult Sign(void* key, bool hashValue)
    {
        // The data path embeds StampedData. The hash path signs only its SHA-256 and gives a
        // detached signature, so only that path needs the content when verifying.
        return hashValue ? SignHash(key, Sha256Of(StampedData), true) : SignData(key, StampedData, false, true);
    }
    static std::optional<std::string> DetachedContent(bool hashValue)
    {
        return hashValue ? std::optional(StampedData) : std::nullopt;
    }

    InitializedLibrary FLibrary;
    TempDir FWork;
    // Declared after FWork so the directory exists before the authority is built with its path.
    TimeStampAuthority FAuthority{FWork.Path()};
};

// Instances cover key type times data or hash value: four in all.
class CadesTTest : public TimeStampTest, public testing::WithParamInterface<std::tuple<TestKeyType, bool>> {};

TEST_P(CadesTTest, CarriesATokenOverTheSignatureValueThatTheTsaSigned)
{
    const auto [keyType, hashValue] = GetParam();
    auto key = MakeKeyContext(Keys(), keyType);
    // Switched after the fixture's SetUp, which leaves CAdES-BES in place.
    SetSignType(EU_SIGN_TYPE_CADES_T);

    const SignResult result = Sign(key.get(), hashValue);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    const auto token = UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    ASSERT_TRUE(token.has_value());
    // The signature time-stamp is an unsigned attribute whose imprint is SHA-256 of the signature
    // value. It can therefore only be got after signing, and it stamps exactly the value in the
    // output.
    EXPECT_EQ(Sha256Of(SignatureValue(signer)), TokenImprint(*token));
    EXPECT_TRUE(TokenVerifies(*token, FAuthority.CaCertificate()));
    EXPECT_TRUE(NamesSigningCertificate(signer, Keys().Certificate(keyType)));
    // No content time-stamp was asked for, so none may appear, and the authority sees exactly one
    // query.
    EXPECT_FALSE(HasSignedAttribute(signer, NID_id_smime_aa_ets_contentTimestamp));
    EXPECT_EQ(1u, FAuthority.QueryCount());
    EXPECT_TRUE(OpenSslToolVerifies(FWork.Path(), result.Der, Keys().CaFile(), DetachedContent(hashValue)));
}

TEST_P(CadesTTest, AsksForSha256WithNonceAndCertificate)
{
    const auto [keyType, hashValue] = GetParam();
    auto key = MakeKeyContext(Keys(), keyType);
    SetSignType(EU_SIGN_TYPE_CADES_T);

    const SignResult result = Sign(key.get(), hashValue);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    // LastQuery holds the request the authority received. The checks require a SHA-256 imprint, a
    // nonce and a request for the authority's certificate.
    const TimeStampQuery query = ParseTimeStampQuery(FAuthority.LastQuery());
    ASSERT_TRUE(query.Parsed);
    EXPECT_TRUE(query.Sha256);
    EXPECT_TRUE(query.HasNonce);
    EXPECT_TRUE(query.CertificateRequested);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    // The imprint sent must be the hash of the signature value that ended up in the output, not of
    // some earlier value.
    EXPECT_EQ(Sha256Of(SignatureValue(OnlySigner(cms.get()))), query.Imprint);
}

TEST_P(CadesTTest, ContentTimeStampIsASignedTokenOverTheContentDigest)
{
    const auto [keyType, hashValue] = GetParam();
    auto key = MakeKeyContext(Keys(), keyType);
    SetSignType(EU_SIGN_TYPE_CADES_T);
    SetContentTimeStamp(true);

    const SignResult result = Sign(key.get(), hashValue);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    const auto contentToken = SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp);
    ASSERT_TRUE(contentToken.has_value());
    // The content token's imprint is SHA-256 of StampedData for both input kinds, because the hash
    // path signs that same hash.
    EXPECT_EQ(Sha256Of(StampedData), TokenImprint(*contentToken));
    EXPECT_TRUE(TokenVerifies(*contentToken, FAuthority.CaCertificate()));
    EXPECT_TRUE(UnsignedSequence(signer, NID_id_smime_aa_timeStampToken).has_value());
    // Two queries are made: one for the content before signing and one for the signature value
    // after it.
    EXPECT_EQ(2u, FAuthority.QueryCount());
    EXPECT_TRUE(OpenSslToolVerifies(FWork.Path(), result.Der, Keys().CaFile(), DetachedContent(hashValue)));
}

INSTANTIATE_TEST_SUITE_P(KeysAndInputs, CadesTTest,
                         testing::Combine(testing::Values(TestKeyType::P256, TestKeyType::Rsa2048), testing::Bool()),
                         [](const auto& info) {
                             return std::string(TestKeyTypeName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_HashValue" : "_Data");
                         });

// A content time-stamp also works under CAdES-BES. Its token is a signed attribute, no signature
// token is added, and only one query is made.
TEST_F(TimeStampTest, ContentTimeStampAloneMakesCadesBesWithIt)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    SetContentTimeStamp(true);

    const SignResult result = Sign(key.get(), false);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    EXPECT_TRUE(SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp).has_value());
    EXPECT_FALSE(UnsignedSequence(signer, NID_id_smime_aa_timeStampToken).has_value());
    EXPECT_EQ(1u, FAuthority.QueryCount());
}

TEST_F(TimeStampTest, SigningTimeIsNotEarlierThanTheContentTimeStamp)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    SetContentTimeStamp(true);
    // Long enough that the token's time is in a later second than the query's.
    FAuthority.SetReplyDelay(std::chrono::milliseconds(1100));

    // The reply delay is longer than a second, so a signing time taken when the query was sent
    // would fall before the token's time.
    const SignResult result = Sign(key.get(), false);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    const auto token = SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp);
    ASSERT_TRUE(token.has_value());
    // The signing time minus the token's time must not be negative. For example, a token at
    // 12:00:01 and a signing time of 12:00:00 would give -1 and fail. So the library must take its
    // signing time after the reply arrives.
    const std::optional<long> seconds = SecondsFromTokenToSigningTime(signer, *token);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, 0);
}

// Whether the authority names itself in its tokens, and which time-stamp is asked for: the
// signature's (CAdES-T) or the content's (CAdES-BES).
class TsaNameTest : public TimeStampTest, public testing::WithParamInterface<std::tuple<bool, bool>> {};

// Four instances: the authority named or not, times a content or a signature time-stamp.
TEST_P(TsaNameTest, TokenIsAcceptedWhetherOrNotTheAuthorityNamesItself)
{
    const auto [namesItself, contentTimeStamp] = GetParam();
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    FAuthority.SetNamesItself(namesItself);
    // Only one token is asked for either way. A content time-stamp goes with CAdES-BES, otherwise
    // CAdES-T gives the signature time-stamp.
    SetSignType(contentTimeStamp ? EU_SIGN_TYPE_CADES_BES : EU_SIGN_TYPE_CADES_T);
    SetContentTimeStamp(contentTimeStamp);

    const SignResult result = Sign(key.get(), false);

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);
    // The content token lives among the signed attributes and the signature token among the
    // unsigned ones.
    const auto token = contentTimeStamp ? SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp)
                                        : UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    ASSERT_TRUE(token.has_value());
    // The token must name the authority exactly when the authority was set to name itself, and
    // must verify in both cases.
    EXPECT_EQ(namesItself, TokenNamesAuthority(*token));
    EXPECT_TRUE(TokenVerifies(*token, FAuthority.CaCertificate()));
}

INSTANTIATE_TEST_SUITE_P(NameOffOn, TsaNameTest, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Named" : "Unnamed") +
                                    (std::get<1>(info.param) ? "_ContentTimeStamp" : "_SignatureTimeStamp");
                         });

// Name labels the test and its printout, Answer is what the authority sends back, and Code is the
// result the library must give.
struct ServerFault {
    const char* Name;
    TimeStampAuthority::Answer Answer;
    unsigned long Code;
};

// Without this, gtest would print the struct as raw bytes in failure messages.
void PrintTo(const ServerFault& fault, std::ostream* out)
{
    *out << fault.Name;
}

// Which time-stamp is asked for: the signature's (CAdES-T) or the content's (CAdES-BES).
class TimeStampFaultTest : public TimeStampTest, public testing::WithParamInterface<std::tuple<ServerFault, bool>> {};

TEST_P(TimeStampFaultTest, NoSignatureWithoutTheTimeStamp)
{
    const auto [fault, contentTimeStamp] = GetParam();
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    FAuthority.SetAnswer(fault.Answer);
    SetSignType(contentTimeStamp ? EU_SIGN_TYPE_CADES_BES : EU_SIGN_TYPE_CADES_T);
    SetContentTimeStamp(contentTimeStamp);

    // Each signing asks for exactly one token, so data and hash together make the two queries
    // checked after the loop.
    for (const bool hashValue : {false, true}) {
        const SignResult result = Sign(key.get(), hashValue);
        EXPECT_EQ(fault.Code, result.Code) << (hashValue ? "hash value" : "data");
        // A failed time-stamp must leave no signature at all, not a signature without its token.
        EXPECT_EQ("", result.Der);
    }
    EXPECT_EQ(2u, FAuthority.QueryCount());
}

// Every bad answer gives EU_ERROR_TSP_RESPONSE, whether refused, unparsable, for another imprint
// or nonce, or badly signed. Only the server-error answer gives EU_ERROR_TSP_SERVER.
INSTANTIATE_TEST_SUITE_P(
    Faults, TimeStampFaultTest,
    testing::Combine(
        testing::Values(ServerFault{"Rejection", TimeStampAuthority::Answer::Rejection, EU_ERROR_TSP_RESPONSE},
                        ServerFault{"Garbage", TimeStampAuthority::Answer::Garbage, EU_ERROR_TSP_RESPONSE},
                        ServerFault{"OtherImprint", TimeStampAuthority::Answer::OtherImprint, EU_ERROR_TSP_RESPONSE},
                        ServerFault{"OtherNonce", TimeStampAuthority::Answer::OtherNonce, EU_ERROR_TSP_RESPONSE},
                        ServerFault{"BadSignature", TimeStampAuthority::Answer::BadSignature, EU_ERROR_TSP_RESPONSE},
                        ServerFault{"ServerError", TimeStampAuthority::Answer::ServerError, EU_ERROR_TSP_SERVER}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) ? "_ContentTimeStamp" : "_SignatureTimeStamp");
    });

TEST_F(TimeStampTest, ServerDownGivesTspServerErrorAndNoSignature)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    const ClosedLoopbackPort closed;
    // The library is pointed at the closed loopback port instead of the running authority.
    SetTimeStampServer(true, "127.0.0.1", std::to_string(closed.Port()));

    for (const bool contentTimeStamp : {false, true}) {
        SetSignType(contentTimeStamp ? EU_SIGN_TYPE_CADES_BES : EU_SIGN_TYPE_CADES_T);
        SetContentTimeStamp(contentTimeStamp);
        const SignResult result = Sign(key.get(), false);
        EXPECT_EQ(EU_ERROR_TSP_SERVER, result.Code);
        EXPECT_EQ("", result.Der);
    }
}

TEST_F(TimeStampTest, NoServerInUseGivesTspServerErrorWithoutAsking)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    const std::string port = std::to_string(FAuthority.Port());
    struct Settings {
        bool Use;
        std::string Address;
    };
    // The server is off, or on with an empty or all-blank address. Each case runs 2 stamp kinds x
    // 2 input kinds, 12 signings in all. Each must fail with EU_ERROR_TSP_SERVER.
    for (const Settings& settings : {Settings{false, "127.0.0.1"}, Settings{true, ""}, Settings{true, "  "}}) {
        SetTimeStampServer(settings.Use, settings.Address, port);
        for (const bool contentTimeStamp : {false, true}) {
            SetSignType(contentTimeStamp ? EU_SIGN_TYPE_CADES_BES : EU_SIGN_TYPE_CADES_T);
            SetContentTimeStamp(contentTimeStamp);
            for (const bool hashValue : {false, true}) {
                const SignResult result = Sign(key.get(), hashValue);
                EXPECT_EQ(EU_ERROR_TSP_SERVER, result.Code) << settings.Use << " '" << settings.Address << "'";
                EXPECT_EQ("", result.Der);
            }
        }
    }
    // The running authority must get no query, so an unusable setting is rejected before any
    // connection is tried.
    EXPECT_EQ(0u, FAuthority.QueryCount());
}

TEST_F(TimeStampTest, CadesBesNeedsNoServer)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    // With the server off, CAdES-BES without a content time-stamp still signs both data and hash
    // values.
    SetTimeStampServer(false, "", "");

    EXPECT_EQ(EU_ERROR_NONE, Sign(key.get(), false).Code);
    EXPECT_EQ(EU_ERROR_NONE, Sign(key.get(), true).Code);
}

TEST_F(TimeStampTest, ServerAddressAsHostOrUrl)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    SetSignType(EU_SIGN_TYPE_CADES_T);
    const std::string port = std::to_string(FAuthority.Port());
    struct Address {
        std::string Address;
        std::string Port;
    };
    // Every form must reach the same authority. The count rising by one per address shows each one
    // was queried.
    const Address addresses[] = {
        {"127.0.0.1", port},                         // host and port
        {" 127.0.0.1 ", " " + port + " "},           // blanks around them
        {"127.0.0.1:" + port, ""},                   // port in the address
        {"127.0.0.1/tsp", port},                     // host with a path
        {FAuthority.Url("/"), ""},                   // full URL
        {FAuthority.Url("/services/tsp?x=1"), "1"},  // full URL with path and query; its port wins
        {"HTTP://127.0.0.1:" + port + "/", ""},      // scheme in capitals
    };

    std::size_t expectedQueries = 0;
    for (const Address& address : addresses) {
        SetTimeStampServer(true, address.Address, address.Port);
        const SignResult result = Sign(key.get(), false);
        EXPECT_EQ(EU_ERROR_NONE, result.Code) << "'" << address.Address << "' '" << address.Port << "'";
        EXPECT_EQ(++expectedQueries, FAuthority.QueryCount()) << address.Address;
    }
}

TEST_F(TimeStampTest, HttpsServerMustBeTrusted)
{
    auto key = MakeKeyContext(Keys(), TestKeyType::P256);
    SetSignType(EU_SIGN_TYPE_CADES_T);
    const TestCertificates certificates(FWork.Path());
    HttpsServer untrusted(certificates.For(ServerIdentity::SelfSigned));
    // Any POST gets a 200 time-stamp reply. So the failure can only come from the server's
    // self-signed certificate.
    untrusted.Routes().Post("/", untrusted.Reply(200, "unused", "application/timestamp-reply"));
    untrusted.Start();
    // A full https URL with no separate port.
    SetTimeStampServer(true, untrusted.Url("/"), "");

    const SignResult result = Sign(key.get(), false);

    EXPECT_EQ(EU_ERROR_TSP_SERVER, result.Code);
    // The server records no request, so nothing is sent before the server's certificate has been
    // accepted.
    EXPECT_EQ(0u, untrusted.Recorded().Count());
}

}  // namespace
}  // namespace korvel::test
