// Reading a key from a token: log in with the PIN, find the key and its certificate.

#include "TokenMediaSupport.h"

#include "foundation/TextCodec.h"

#include <cstring>
#include <thread>

using namespace korvel::test;

namespace {

// Pin is the user PIN every successful read uses; SoPin serves only to initialise the token.
const std::string Label = "Токен А";
const std::string Pin = "2222";
const std::string SoPin = "1111";

class TokenKeyReadTest : public TokenMediaTest {
protected:
    // Each test gets a freshly initialised token under Label and a config.ini listing only the
    // SoftHSM module, so type index 0 reaches that module and device 0 this token.
    TokenKeyReadTest()
    {
        FSoftHsm.InitToken(Label, SoPin, Pin);
        SetModules(SoftHsmToken::ModulePath());
    }

    // Writes the key and its certificate under one id; a second key on the same token needs
    // another id, as the tests pass "02".
    void AddKey(const TokenTestKey& key, const std::string& id = "01") const
    {
        FSoftHsm.AddKey(Label, Pin, key.Key.get(), key.Certificate.get(), id);
    }
};

class TokenKeyTypeTest : public TokenKeyReadTest, public ::testing::WithParamInterface<TokenKeyType> {};

TEST_P(TokenKeyTypeTest, TheRightPinGivesAKeyThatSignsForTheCertificateWrittenWithIt)
{
    const TokenTestKey& key = SharedTokenKey(GetParam());
    AddKey(key);

    // Type 0, device 0: the SoftHSM module and its only token.
    const TokenKeyRead read = ReadKey(0, 0, Pin);

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    // Asserted rather than expected, since the checks below dereference both.
    ASSERT_TRUE(read.Context->Key && read.Context->Certificate);
    EXPECT_EQ(X509_cmp(read.Context->Certificate.get(), key.Certificate.get()), 0);
    EXPECT_TRUE(SignsForCertificate(read.Context->Key.get(), read.Context->Certificate.get()));
    EXPECT_TRUE(read.Context->TokenSession) << "the token session lives with the key";
    EXPECT_TRUE(read.OwnerFilled);
    // The expected owner name and serial differ by key type, matching the certificate made for
    // each shared key.
    EXPECT_EQ(read.OwnerCommonName, GetParam() == TokenKeyType::P256 ? "Тарас Шевченко" : "Леся Українка");
    EXPECT_EQ(read.OwnerSerial, GetParam() == TokenKeyType::P256 ? "02" : "03");
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, TokenKeyTypeTest, ::testing::Values(TokenKeyType::P256, TokenKeyType::Rsa2048),
                         [](const auto& info) { return info.param == TokenKeyType::P256 ? "P256" : "Rsa2048"; });

struct RefusedRead {
    const char* Description;
    unsigned long TypeIndex;
    unsigned long DeviceIndex;
    const char* Pin;
    unsigned long Code;
};

void PrintTo(const RefusedRead& refused, std::ostream* out)
{
    *out << refused.Description;
}

class TokenKeyRefusedTest : public TokenKeyReadTest, public ::testing::WithParamInterface<RefusedRead> {};

TEST_P(TokenKeyRefusedTest, GivesItsCodeAndNoKey)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    // Lists SoftHSM first and a path that cannot load second, so type index 1 reaches the
    // unloadable module and type index 2 lies past both.
    SetModules(SoftHsmToken::ModulePath() + ";/nonexistent/libnone.so");
    const RefusedRead& refused = GetParam();

    const TokenKeyRead read = ReadKey(refused.TypeIndex, refused.DeviceIndex, refused.Pin);

    EXPECT_EQ(read.Code, refused.Code);
    EXPECT_FALSE(read.Context);
}

// A wrong or empty PIN is a login failure, not a bad parameter; a device, type or module that
// cannot be reached gives the general media error.
INSTANTIATE_TEST_SUITE_P(Reads, TokenKeyRefusedTest,
                         ::testing::Values(RefusedRead{"WrongPin", 0, 0, "2223", EU_ERROR_MEDIA_LOGIN},
                                           RefusedRead{"EmptyPin", 0, 0, "", EU_ERROR_MEDIA_LOGIN},
                                           RefusedRead{"UnknownDevice", 0, 1, "2222", EU_ERROR_MEDIA},
                                           RefusedRead{"ModuleNotLoadable", 1, 0, "2222", EU_ERROR_MEDIA},
                                           RefusedRead{"UnknownType", 2, 0, "2222", EU_ERROR_MEDIA}),
                         [](const auto& info) { return info.param.Description; });

TEST_F(TokenKeyReadTest, ATokenWithoutAPrivateKeyGivesKeyNotFound)
{
    // The fixture's token is initialised but holds nothing.
    EXPECT_EQ(ReadKey(0, 0, Pin).Code, EU_ERROR_KEY_NOT_FOUND);
}

TEST_F(TokenKeyReadTest, AKeyWithoutACertificateGivesCertificateNotFound)
{
    // Only the private key is stored, under id 01, with no certificate anywhere on the token.
    FSoftHsm.ImportKey(Label, Pin, SharedTokenKey(TokenKeyType::P256).Key.get(), "01", "lonely");

    EXPECT_EQ(ReadKey(0, 0, Pin).Code, EU_ERROR_CERT_NOT_FOUND);
}

TEST_F(TokenKeyReadTest, ACertificateWithAnotherIdIsFoundByItsPublicKey)
{
    const TokenTestKey& key = SharedTokenKey(TokenKeyType::Rsa2048);
    // Key id 0a and certificate id 0b differ, so pairing by id cannot find the certificate and it
    // must be matched through its public key.
    FSoftHsm.ImportKey(Label, Pin, key.Key.get(), "0a", "key");
    FSoftHsm.WriteCertificate(Label, Pin, key.Certificate.get(), "0b");

    const TokenKeyRead read = ReadKey(0, 0, Pin);

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(X509_cmp(read.Context->Certificate.get(), key.Certificate.get()), 0);
}

TEST_F(TokenKeyReadTest, TheKeyWithACertificateIsChosenOverOneWithout)
{
    // The key without a certificate is stored first, under 01, so taking the first key found would
    // give the wrong one.
    FSoftHsm.ImportKey(Label, Pin, SecondTokenKey().Key.get(), "01", "without");
    AddKey(SharedTokenKey(TokenKeyType::P256), "02");

    const TokenKeyRead read = ReadKey(0, 0, Pin);

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(X509_cmp(read.Context->Certificate.get(), SharedTokenKey(TokenKeyType::P256).Certificate.get()), 0);
    EXPECT_TRUE(SignsForCertificate(read.Context->Key.get(), read.Context->Certificate.get()));
}

TEST_F(TokenKeyReadTest, TheKeyWhoseCertificateAllowsSigningIsChosenOverAnEnciphermentKey)
{
    const TokenTestKey& encipherment = SecondTokenKey();
    CertificateSpec spec;
    spec.CommonName = "Шифрування";
    spec.SubjectKey = encipherment.Key.get();
    spec.Extensions = {{NID_key_usage, "critical,keyAgreement"}};
    // Self-signed and allowing only key agreement; it is stored under 01, ahead of the signing
    // key.
    const CertificatePtr enciphermentCertificate = MakeCertificate(spec, nullptr, encipherment.Key.get());
    FSoftHsm.AddKey(Label, Pin, encipherment.Key.get(), enciphermentCertificate.get(), "01");
    AddKey(SharedTokenKey(TokenKeyType::P256), "02");

    const TokenKeyRead read = ReadKey(0, 0, Pin);

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(X509_cmp(read.Context->Certificate.get(), SharedTokenKey(TokenKeyType::P256).Certificate.get()), 0);
}

using TokenPinTest = TokenMediaTest;

TEST_F(TokenPinTest, APinInTheAnsiCodePageReachesTheTokenAsUtf8)
{
    // TokenPinTest has no token of its own, so it makes one with a Cyrillic label and PIN; ReadKey
    // passes the PIN in Windows-1251, and the read succeeds only if the token receives the UTF-8
    // bytes it was initialised with.
    FSoftHsm.InitToken("Кирилиця", SoPin, "пароль1");
    FSoftHsm.AddKey("Кирилиця", "пароль1", SecondTokenKey().Key.get(), SecondTokenKey().Certificate.get(), "01");
    SetModules(SoftHsmToken::ModulePath());

    EXPECT_EQ(ReadKey(0, 0, "пароль1").Code, EU_ERROR_NONE);
}

TEST_F(TokenKeyReadTest, APasswordFieldWithoutItsZeroIsRefused)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    EU_KEY_MEDIA media{};
    // Fills every byte of szPassword, so the field holds no terminating zero anywhere.
    std::memset(media.szPassword, '2', sizeof media.szPassword);
    void* context = nullptr;

    EXPECT_EQ(EUCtxReadPrivateKey(FLibraryContext, &media, &context, nullptr), EU_ERROR_BAD_PARAMETER);
    // Besides the code, a refused read must leave the output context null.
    EXPECT_EQ(context, nullptr);
}

TEST_F(TokenKeyReadTest, AMissingArgumentIsABadParameter)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    EU_KEY_MEDIA media{};
    // media{} zeroed the field, so the copied PIN stays zero-terminated; each call below then
    // lacks only the argument it tests.
    std::memcpy(media.szPassword, Pin.c_str(), Pin.size());
    void* context = nullptr;
    int notALibraryContext = 0;

    EXPECT_EQ(EUCtxReadPrivateKey(nullptr, &media, &context, nullptr), EU_ERROR_BAD_PARAMETER);
    // The address of an int is no context the library made, and must be refused like a null one.
    EXPECT_EQ(EUCtxReadPrivateKey(&notALibraryContext, &media, &context, nullptr), EU_ERROR_BAD_PARAMETER);
    EXPECT_EQ(EUCtxReadPrivateKey(FLibraryContext, nullptr, &context, nullptr), EU_ERROR_BAD_PARAMETER);
    EXPECT_EQ(EUCtxReadPrivateKey(FLibraryContext, &media, nullptr, nullptr), EU_ERROR_BAD_PARAMETER);
    EXPECT_EQ(context, nullptr);
}

TEST_F(TokenKeyReadTest, ASecondReadOfALoggedInTokenStillChecksThePin)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    // The first read leaves the token logged in; the wrong PIN after it must still be refused
    // rather than pass on that session.
    const TokenKeyRead first = ReadKey(0, 0, Pin);
    ASSERT_EQ(first.Code, EU_ERROR_NONE);

    EXPECT_EQ(ReadKey(0, 0, "9999").Code, EU_ERROR_MEDIA_LOGIN);
    const TokenKeyRead second = ReadKey(0, 0, Pin);

    ASSERT_EQ(second.Code, EU_ERROR_NONE);
    // The first key must still sign after both the failed read and the second successful one.
    EXPECT_TRUE(SignsForCertificate(first.Context->Key.get(), first.Context->Certificate.get()));
    EXPECT_TRUE(SignsForCertificate(second.Context->Key.get(), second.Context->Certificate.get()));
}

TEST_F(TokenKeyReadTest, TheRightPinAfterAWrongOneReadsTheKey)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));

    ASSERT_EQ(ReadKey(0, 0, "0000").Code, EU_ERROR_MEDIA_LOGIN);
    EXPECT_EQ(ReadKey(0, 0, Pin).Code, EU_ERROR_NONE);
}

TEST_F(TokenKeyReadTest, ListingDevicesWhileAKeyLivesLeavesTheKeyWorking)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    const TokenKeyRead read = ReadKey(0, 0, Pin);
    ASSERT_EQ(read.Code, EU_ERROR_NONE);

    // Enumerating type 0's devices reaches the same module while the read key's session is open.
    EXPECT_EQ(DeviceNames(0), std::vector<std::string>{Label});

    EXPECT_TRUE(SignsForCertificate(read.Context->Key.get(), read.Context->Certificate.get()));
}

TEST_F(TokenKeyReadTest, TwoKeysFromOneTokenSignOnTwoThreads)
{
    AddKey(SharedTokenKey(TokenKeyType::Rsa2048));
    const TokenKeyRead first = ReadKey(0, 0, Pin);
    const TokenKeyRead second = ReadKey(0, 0, Pin);
    ASSERT_EQ(first.Code, EU_ERROR_NONE);
    ASSERT_EQ(second.Code, EU_ERROR_NONE);
    int failures[2] = {0, 0};
    // Each thread counts into its own int, so no counter is shared; 25 signatures each give the
    // two sessions time to overlap.
    auto signMany = [](const TokenKeyRead& read, int& failureCount) {
        for (int i = 0; i < 25; ++i)
            if (!SignsForCertificate(read.Context->Key.get(), read.Context->Certificate.get()))
                ++failureCount;
    };

    // std::thread copies its arguments, so std::cref and std::ref are needed to bind the lambda's
    // reference parameters to the reads and the counters.
    std::thread one(signMany, std::cref(first), std::ref(failures[0]));
    std::thread two(signMany, std::cref(second), std::ref(failures[1]));
    one.join();
    two.join();

    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

TEST_F(TokenKeyReadTest, KeysReadOnTwoThreadsAtOnceBothWork)
{
    AddKey(SharedTokenKey(TokenKeyType::P256));
    TokenKeyRead reads[2];

    // Both reads run at once; each thread writes only its own element, and the joins come before
    // the loop reads them.
    std::thread one([&] { reads[0] = ReadKey(0, 0, Pin); });
    std::thread two([&] { reads[1] = ReadKey(0, 0, Pin); });
    one.join();
    two.join();

    for (const TokenKeyRead& read : reads) {
        ASSERT_EQ(read.Code, EU_ERROR_NONE);
        EXPECT_TRUE(SignsForCertificate(read.Context->Key.get(), read.Context->Certificate.get()));
    }
}

}  // namespace
