// DSTU 4145 keys through the library's C interface: read from a key file, signed with as CAdES-BES,
// the signature checked by the Bouncy Castle helper.

#include "KeyTestSupport.h"
#include "SignatureChecks.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/TimeStampAuthority.h"
#include "fixtures/UaKeyContainers.h"
#include "signlib/dstu/GostHash.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#if defined(KORVEL_JAVA)

namespace korvel::test {
namespace {

// SetUp has the helper make a key and certificate for domain 6 in FKeys, and sets plain CAdES-BES
// with no content time-stamp. A failing helper run stops the test before its body.
class DstuSignLibraryTest : public SignLibraryTest {
protected:
    void SetUp() override
    {
        SignLibraryTest::SetUp();
        ASSERT_EQ(test::RunDstuHelper({"make-key", "6", FKeys.Path().string()}).ExitCode, 0);
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }

    std::filesystem::path File(const std::string& AName) const { return FKeys.Path() / AName; }

    // The key and its certificate in one PEM key file.
    ReadResult ReadKeyFile() const
    {
        // Key block first, then certificate, read with an empty password.
        const std::string pem = PemText("PRIVATE KEY", ReadFileBytes(File("key.pk8"))) +
                                PemText("CERTIFICATE", ReadFileBytes(File("cert.der")));
        return ReadBytes(pem, "");
    }

    // Empty ADetachedData means the signature carries its data. Otherwise the data is written
    // beside it and passed to the helper. A failure is reported with the helper's stderr as well
    // as returned.
    bool HelperVerifies(const std::string& ASignature, const std::string& ADetachedData = {}) const
    {
        std::ofstream(File("signature.p7s"), std::ios::binary) << ASignature;
        std::vector<std::string> args = {"verify-cms", File("cert.der").string(), File("signature.p7s").string()};
        if (!ADetachedData.empty()) {
            std::ofstream(File("data"), std::ios::binary) << ADetachedData;
            args.push_back(File("data").string());
        }
        const ProcessResult result = test::RunDstuHelper(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.ExitCode == 0;
    }

    TempDir FKeys;
};

TEST_F(DstuSignLibraryTest, AKeyFileSignsDataInsideAndBesideThatTheHelperVerifies)
{
    const ReadResult read = ReadKeyFile();
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(read.Owner.SubjCN, "DSTU Signer");

    // The embedded signature is checked alone and the detached one together with its data.
    const SignResult embedded = SignData(read.Key.get(), "TEST", false, true);
    ASSERT_EQ(embedded.Code, EU_ERROR_NONE);
    EXPECT_TRUE(HelperVerifies(embedded.Der));

    const SignResult detached = SignData(read.Key.get(), "TEST", true, false);
    ASSERT_EQ(detached.Code, EU_ERROR_NONE);
    EXPECT_TRUE(HelperVerifies(detached.Der, "TEST"));
}

TEST_F(DstuSignLibraryTest, AKeyAloneFindsItsCertificateInTheFileStoreByItsPublicKey)
{
    const std::filesystem::path store = FKeys.Path() / "store";
    std::filesystem::create_directories(store);
    std::filesystem::copy_file(File("cert.der"), store / "signer.cer");
    // The store directory holds only the signer's certificate, so a key read without one must find
    // it there.
    ASSERT_EQ(EUSetFileStoreSettings(Ansi(store.string()).c_str(), 0, 1, 0, 0, 0, 1, 3600), EU_ERROR_NONE);

    const ReadResult read = ReadBytes(ReadFileBytes(File("key.pk8")), "");

    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    const SignResult signature = SignData(read.Key.get(), "TEST", false, true);
    ASSERT_EQ(signature.Code, EU_ERROR_NONE);
    EXPECT_TRUE(HelperVerifies(signature.Der));
}

// The containers an independent tool writes: the key and its certificate inside.
TEST_F(DstuSignLibraryTest, Pkcs12AndJksContainersSignAsTheKeyFileDoes)
{
    for (const char* file : {"key.p12", "key.jks"}) {
        // Both containers use the same password.
        const ReadResult read = ReadBytes(ReadFileBytes(File(file)), "korvel");
        ASSERT_EQ(read.Code, EU_ERROR_NONE) << file;

        const SignResult signature = SignData(read.Key.get(), "TEST", false, true);

        ASSERT_EQ(signature.Code, EU_ERROR_NONE) << file;
        EXPECT_TRUE(HelperVerifies(signature.Der)) << file;
        // A wrong password must be refused with EU_ERROR_BAD_PASSWORD, not with a generic error.
        EXPECT_EQ(ReadBytes(ReadFileBytes(File(file)), "wrong").Code, EU_ERROR_BAD_PASSWORD) << file;
    }
}

TEST_F(DstuSignLibraryTest, AHashValueIsAGost34311Value)
{
    const ReadResult read = ReadKeyFile();
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    const std::string data = "hashed elsewhere";
    // The digest uses the default cipher table, as TGostHash::Of without a table argument gives
    // it.
    const auto digest = signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});

    const SignResult signed_ = SignHash(read.Key.get(), std::string(digest.begin(), digest.end()), true);

    ASSERT_EQ(signed_.Code, EU_ERROR_NONE);
    // The helper checks the signature against the original data, so the signed hash must equal the
    // hash of that data.
    EXPECT_TRUE(HelperVerifies(signed_.Der, data));
}

TEST_F(DstuSignLibraryTest, AKeyWithAnotherKeysCertificateHasNoCertificate)
{
    const std::string otherCertificate = ReadFileBytes(File("cert.der"));
    // make-key runs again in the same directory, so key.pk8 now belongs to a new key, while
    // otherCertificate was read from the first one.
    ASSERT_EQ(test::RunDstuHelper({"make-key", "6", FKeys.Path().string()}).ExitCode, 0);
    const std::string pem =
        PemText("PRIVATE KEY", ReadFileBytes(File("key.pk8"))) + PemText("CERTIFICATE", otherCertificate);

    // A certificate whose public key does not match the key must not be taken as its certificate.
    EXPECT_EQ(ReadBytes(pem, "").Code, EU_ERROR_CERT_NOT_FOUND);
}

// CAdES-T and the content time-stamp: tokens over GOST 34.311 values, from the authority's server.
class DstuTimeStampTest : public DstuSignLibraryTest {
protected:
    // Starts the local authority, points the library at its port and switches to CAdES-T with a
    // content time-stamp.
    void SetUp() override
    {
        DstuSignLibraryTest::SetUp();
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        SetSignType(EU_SIGN_TYPE_CADES_T);
        SetContentTimeStamp(true);
    }
    void TearDown() override
    {
        // Turns the server setting off before the base teardown.
        SetTimeStampServer(false, "", "");
        DstuSignLibraryTest::TearDown();
    }

    static std::string Gost(const std::string& AData)
    {
        const auto digest = signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(AData.data()), AData.size()});
        return std::string(digest.begin(), digest.end());
    }

    TempDir FWork;
    // FWork is declared first, so its directory exists when the authority is built from its path.
    TimeStampAuthority FAuthority{FWork.Path()};
};

TEST_F(DstuTimeStampTest, TokensStampTheContentAndTheSignatureValueWithGost34311)
{
    const ReadResult read = ReadKeyFile();
    ASSERT_EQ(read.Code, EU_ERROR_NONE);

    const SignResult signature = SignData(read.Key.get(), "TEST", false, true);

    ASSERT_EQ(signature.Code, EU_ERROR_NONE);
    EXPECT_TRUE(HelperVerifies(signature.Der));
    CmsPtr cms = ParseSignedData(signature.Der);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    const auto contentToken = SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp);
    const auto signatureToken = UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    ASSERT_TRUE(contentToken && signatureToken);
    // The content token sits among the signed attributes and stamps the hash of the data. The
    // signature token sits among the unsigned attributes and stamps the hash of the signature
    // value.
    EXPECT_EQ(TokenImprint(*contentToken), Gost("TEST"));
    EXPECT_EQ(TokenImprint(*signatureToken), Gost(SignatureValue(signer)));
    EXPECT_TRUE(TokenVerifies(*signatureToken, FAuthority.CaCertificate()));
    // Two queries reached the authority, one for each token.
    EXPECT_EQ(FAuthority.QueryCount(), 2u);
}

}  // namespace
}  // namespace korvel::test

#endif
