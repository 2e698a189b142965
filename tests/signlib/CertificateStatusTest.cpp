// The signer certificate's status from the authority's OCSP server: asked when a key loads and
// before signatures once the last good answer has aged; revoked keys neither load nor sign; what
// an unconfirmed status does depends on the library's setting.

#include "KeyTestSupport.h"
#include "SignatureChecks.h"

#include "fixtures/HttpsServer.h"
#include "fixtures/LoopbackPort.h"
#include "fixtures/OcspResponder.h"
#include "foundation/TextCodec.h"
#include "signlib/CertificateStatusCache.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace korvel::test {
namespace {

// The password for every PKCS#12 file that Load builds and reads back.
constexpr const char* StatusPassword = "status-test";

// One authority and its signers, made once: the OCSP server knows the first two.
struct StatusKeys {
    // All four signers come from one authority. SetUp tells the responder that Good and GoodRsa
    // are good and Revoked is revoked. Unknown is never registered, so the responder does not know
    // it.
    TestAuthority Authority;
    TestSigner Good = Authority.Issue(TestKeyType::P256, UkrainianSubject(), "05C1");
    TestSigner GoodRsa = Authority.Issue(TestKeyType::Rsa2048, UkrainianSubject(), "05C2");
    TestSigner Revoked = Authority.Issue(TestKeyType::P256, UkrainianSubject(), "05C3");
    TestSigner Unknown = Authority.Issue(TestKeyType::P256, UkrainianSubject(), "05C4");
};

const StatusKeys& StatusSigners()
{
    // A function-local static is built once per process, on first use, so issuing the certificates
    // is not repeated for every test.
    static const StatusKeys keys;
    return keys;
}

void RequireStatus(bool ARequired)
{
    // The library takes this parameter as a 32-bit integer of the given size: 1 requires a
    // confirmed status, 0 does not.
    const std::int32_t value = ARequired ? 1 : 0;
    ASSERT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("OCSPStatusRequired", &value, sizeof value));
}

void UseOcspServer(bool AUse, int APort)
{
    ASSERT_EQ(EU_ERROR_NONE, EUSetOCSPSettings(AUse, 1, Loopback, std::to_string(APort).c_str()));
}

std::string StatusDescription(unsigned long ACode)
{
    // The description comes back 8-bit and is converted to UTF-8 so it can be compared with the
    // literals in these tests.
    return AnsiToUtf8(EUGetErrorLangDesc(ACode, EU_LANG_UA));
}

class CertificateStatusTest : public SignLibraryTest {
protected:
    void SetUp() override
    {
        SignLibraryTest::SetUp();
        // The thread's runtime parameters outlive other tests' libraries: no time-stamps here.
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
        // The responder must know each certificate's status before it starts answering.
        FResponder.SetStatus(StatusSigners().Good.Certificate.get(), false);
        FResponder.SetStatus(StatusSigners().GoodRsa.Certificate.get(), false);
        FResponder.SetStatus(StatusSigners().Revoked.Certificate.get(), true);
        FResponder.Start();
        // Every test starts with the OCSP server in use; tests that load keys without it turn it
        // off themselves.
        UseOcspServer(true, FResponder.Port());
    }

    // The key in a PKCS#12 file with its authority's certificate, as the authorities hand them out.
    ReadResult Load(const TestSigner& ASigner) const
    {
        // The authority's certificate goes into the file alongside the key.
        return ReadBytes(
            Pkcs12Bytes(ASigner, StatusPassword, Pkcs12Protection::Modern, {StatusSigners().Authority.Certificate()}),
            StatusPassword);
    }

    std::size_t LoggedLinesNaming(const std::string& ASerial) const
    {
        std::size_t lines = 0;
        for (const auto& file : std::filesystem::directory_iterator(FLogs.Path())) {
            const std::string text = ReadFileBytes(file.path());
            for (auto at = text.find("Статус сертифіката " + ASerial); at != std::string::npos;
                 at = text.find("Статус сертифіката " + ASerial, at + 1))
                ++lines;
        }
        return lines;
    }

    TempDir FWork;
    TempDir FLogs;
    // Points the library's log output at FLogs for as long as the fixture lives. FLogs is declared
    // first, so its path exists by then.
    EnvGuard FLogDir{"KORVEL_LOG_DIR", FLogs.Path().string()};
    OcspResponder FResponder{FWork.Path(), StatusSigners().Authority.Certificate(), StatusSigners().Authority.Key()};
};

struct GoodStatusCase {
    const char* Name;
    OcspResponder::Signer Signer;
    bool Rsa;
};

void PrintTo(const GoodStatusCase& c, std::ostream* out)
{
    *out << c.Name;
}

class GoodStatusTest : public CertificateStatusTest, public testing::WithParamInterface<GoodStatusCase> {};

TEST_P(GoodStatusTest, KeyLoadsAndSignsAskingOnceWhileTheAnswerIsCurrent)
{
    FResponder.SetSigner(GetParam().Signer);
    RequireStatus(true);

    const ReadResult key = Load(GetParam().Rsa ? StatusSigners().GoodRsa : StatusSigners().Good);

    // Loading asks once. The two signatures that follow, while that good answer is still current,
    // ask nothing more.
    ASSERT_EQ(EU_ERROR_NONE, key.Code);
    EXPECT_EQ(1u, FResponder.QueryCount());
    EXPECT_EQ(EU_ERROR_NONE, SignData(key.Key.get(), "first", false, true).Code);
    EXPECT_EQ(EU_ERROR_NONE, SignHash(key.Key.get(), Sha256Of("second"), true).Code);
    EXPECT_EQ(1u, FResponder.QueryCount());
}

INSTANTIATE_TEST_SUITE_P(Responders, GoodStatusTest,
                         testing::Values(GoodStatusCase{"Authority", OcspResponder::Signer::Authority, false},
                                         GoodStatusCase{"Delegated", OcspResponder::Signer::Delegated, false},
                                         GoodStatusCase{"DelegatedRsaKey", OcspResponder::Signer::Delegated, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(CertificateStatusTest, RevokedKeyDoesNotLoadWhateverTheSetting)
{
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required);
        RequireStatus(required);

        const ReadResult key = Load(StatusSigners().Revoked);

        // A revoked key is refused whatever the setting. The setting only decides what happens to
        // a status that cannot be confirmed.
        EXPECT_EQ(EU_ERROR_CERT_REVOKED, key.Code);
        EXPECT_EQ(nullptr, key.Key);
    }
    EXPECT_EQ("Сертифікат відкликано", StatusDescription(EU_ERROR_CERT_REVOKED));
}

TEST_F(CertificateStatusTest, RevokedKeyLoadedWithoutTheServerCannotSign)
{
    // Loaded with the server off, the key has no cached answer. Signing with the server back on
    // must therefore ask, and it learns of the revocation.
    UseOcspServer(false, FResponder.Port());
    const ReadResult key = Load(StatusSigners().Revoked);
    ASSERT_EQ(EU_ERROR_NONE, key.Code);
    UseOcspServer(true, FResponder.Port());

    const SignResult signature = SignData(key.Key.get(), "data", false, true);

    EXPECT_EQ(EU_ERROR_CERT_REVOKED, signature.Code);
    EXPECT_TRUE(signature.Der.empty());
}

TEST_F(CertificateStatusTest, KeysOfOneCertificateSigningAtOnceShareOneAnswer)
{
    // All four keys load with the server off, so none has a good answer cached before signing
    // starts.
    UseOcspServer(false, FResponder.Port());
    std::vector<ReadResult> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(Load(StatusSigners().Good));
        ASSERT_EQ(EU_ERROR_NONE, keys.back().Code);
    }
    UseOcspServer(true, FResponder.Port());
    RequireStatus(true);

    std::vector<unsigned long> codes(keys.size(), EU_ERROR_UNKNOWN);
    std::vector<std::thread> signers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // i is captured by value, so each thread writes only its own slot in codes.
        signers.emplace_back([&, i] {
            // Each thread has runtime parameters of its own.
            SetSignType(EU_SIGN_TYPE_CADES_BES);
            SetContentTimeStamp(false);
            codes[i] = SignData(keys[i].Key.get(), "at once", false, true).Code;
        });
    }
    for (auto& signer : signers)
        signer.join();

    EXPECT_EQ(std::vector<unsigned long>(keys.size(), EU_ERROR_NONE), codes);
    // One query for four signatures made at once shows that they waited for a single answer about
    // the shared certificate.
    EXPECT_EQ(1u, FResponder.QueryCount());
}

TEST_F(CertificateStatusTest, NoServerInUseAsksNothing)
{
    UseOcspServer(false, FResponder.Port());

    const ReadResult key = Load(StatusSigners().Good);

    ASSERT_EQ(EU_ERROR_NONE, key.Code);
    EXPECT_EQ(EU_ERROR_NONE, SignData(key.Key.get(), "data", false, true).Code);
    // With the server off, neither loading nor signing queries the responder.
    EXPECT_EQ(0u, FResponder.QueryCount());
}

// A status that is not confirmed: the server does not know the certificate, cannot be reached,
// or its answer cannot be trusted.
struct StatusGapCase {
    const char* Name;
    bool UnknownCertificate;
    bool ServerAway;
    OcspResponder::Signer Signer;
    // Replay makes the responder send back an earlier proper answer instead of a fresh one.
    bool Replay;
    unsigned long Code;  // when the status is required
    const char* Text;
};

void PrintTo(const StatusGapCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Code and Text are the refusal expected when the status is required. When it is not required,
// every case loads and signs.
const StatusGapCase StatusGapCases[] = {
    {"UnknownCertificate", true, false, OcspResponder::Signer::Delegated, false, EU_ERROR_CERT_STATUS_UNKNOWN,
     "Статус сертифіката невідомий"},
    {"ServerUnreachable", false, true, OcspResponder::Signer::Delegated, false, EU_ERROR_OCSP_SERVER,
     "Помилка зв'язку з OCSP-сервером"},
    {"SignedByAStranger", false, false, OcspResponder::Signer::Stranger, false, EU_ERROR_OCSP_RESPONSE,
     "Невірна відповідь OCSP-сервера"},
    {"ReplayedAnswer", false, false, OcspResponder::Signer::Delegated, true, EU_ERROR_OCSP_RESPONSE,
     "Невірна відповідь OCSP-сервера"},
};

class StatusGapTest : public CertificateStatusTest, public testing::WithParamInterface<StatusGapCase> {
protected:
    void SetUp() override
    {
        CertificateStatusTest::SetUp();
        // Sends queries to the closed port instead of the responder.
        if (GetParam().ServerAway)
            UseOcspServer(true, FAway.Port());
        FResponder.SetSigner(GetParam().Signer);
        if (GetParam().Replay) {
            // What is replayed is a proper answer, to an earlier query about the same certificate.
            ASSERT_EQ(EU_ERROR_NONE, Load(Signer()).Code);
            FResponder.SetReplay(true);
            // A library started afresh has forgotten that answer.
            SignLibraryTest::TearDown();
            SignLibraryTest::SetUp();
            // The restarted library gets the responder's address again before the test asks its
            // question.
            UseOcspServer(true, FResponder.Port());
        }
    }

    const TestSigner& Signer() const
    {
        // Only the unknown-certificate case uses the signer the responder was never told about.
        return GetParam().UnknownCertificate ? StatusSigners().Unknown : StatusSigners().Good;
    }

    ClosedLoopbackPort FAway;
};

TEST_P(StatusGapTest, RefusesTheKeyWhenTheStatusIsRequired)
{
    RequireStatus(true);

    const ReadResult key = Load(Signer());

    EXPECT_EQ(GetParam().Code, key.Code);
    EXPECT_EQ(nullptr, key.Key);
    // The Ukrainian description tells the user which of the four gaps occurred.
    EXPECT_EQ(GetParam().Text, StatusDescription(GetParam().Code));
}

TEST_P(StatusGapTest, OtherwiseSignsAskingAgainAndLogsOncePerKey)
{
    const ReadResult key = Load(Signer());
    ASSERT_EQ(EU_ERROR_NONE, key.Code);
    const std::size_t asked = FResponder.QueryCount();

    EXPECT_EQ(EU_ERROR_NONE, SignData(key.Key.get(), "first", false, true).Code);
    EXPECT_EQ(EU_ERROR_NONE, SignData(key.Key.get(), "second", false, true).Code);

    if (!GetParam().ServerAway) {
        // No good answer is ever cached, so each signing asks again: one more query per signature.
        // The unreachable server records nothing, so that case skips the count.
        EXPECT_EQ(asked + 2, FResponder.QueryCount());
    }
    // One load and two signings meet the same gap, yet the log names the certificate once.
    EXPECT_EQ(1u, LoggedLinesNaming(CertificateSerialHex(Signer().Certificate.get())));
}

INSTANTIATE_TEST_SUITE_P(Gaps, StatusGapTest, testing::ValuesIn(StatusGapCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct StatusAgeCase {
    const char* Name;
    std::time_t Received;
    std::optional<std::time_t> NextUpdate;
    std::time_t Now;
    bool Current;
};

void PrintTo(const StatusAgeCase& c, std::ostream* out)
{
    *out << c.Name;
}

class GoodStatusCurrentTest : public testing::TestWithParam<StatusAgeCase> {};

TEST_P(GoodStatusCurrentTest, FollowsNextUpdateElseFiveMinutes)
{
    const StatusAgeCase& c = GetParam();
    // An answer with NextUpdate is current while Now is before it. BeforeNextUpdate is still
    // current 3999 s after receipt, so NextUpdate overrides five minutes. Without NextUpdate, the
    // limit is Received + 300: 1299 is current, 1300 is not. NextUpdateSoonerThanFiveMinutes ends
    // at 1060, so 1100 is stale after only 100 s. A Now before Received is never current.
    EXPECT_EQ(c.Current, signlib::GoodStatusCurrent({c.Received, c.NextUpdate}, c.Now));
}

INSTANTIATE_TEST_SUITE_P(Ages, GoodStatusCurrentTest,
                         testing::Values(StatusAgeCase{"FreshWithoutNextUpdate", 1000, std::nullopt, 1299, true},
                                         StatusAgeCase{"FiveMinutesOld", 1000, std::nullopt, 1300, false},
                                         StatusAgeCase{"BeforeNextUpdate", 1000, 5000, 4999, true},
                                         StatusAgeCase{"NextUpdateReached", 1000, 5000, 5000, false},
                                         StatusAgeCase{"NextUpdateSoonerThanFiveMinutes", 1000, 1060, 1100, false},
                                         StatusAgeCase{"ClockSetBack", 1000, std::nullopt, 900, false}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace korvel::test
