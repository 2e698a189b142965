// Key files: every format read with its password, and the failures each gives its own code.

#include "KeyTestSupport.h"

#include "fixtures/TestJks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <functional>
#include <thread>

namespace korvel::test {
namespace {

// The certificates of the signer and its CA, as a file store holds them.
std::string StoreBundle(const TestSigner& signer)
{
    // Puts the authority's certificate first, then the signer's. SetUp writes this bundle as the
    // CA store for cases whose container has no certificate, so the read can find both the signer
    // and its issuer outside the key file.
    return Pkcs7Bundle({Keys().Authority.Certificate(), signer.Certificate.get()});
}

// One key container per case. Bytes builds it anew on each call, so the same case can be read from
// a file and from memory. Unprotected cases expect success even with a wrong password.
// CertificateInStore cases depend on the store that SetUp writes.
struct FormatCase {
    const char* Name;
    const char* FileName;  // the extension tells nothing: content decides
    std::function<std::string()> Bytes;
    std::string Password;
    bool RsaKey = false;
    bool CertificateInStore = false;  // the container carries no certificate
    bool Unprotected = false;         // any password opens it
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Picks the RSA or the EC shared signer by RsaKey. SetUp and ExpectKeyOfSigner both go through it,
// so the key a case reads and the certificates expected for it come from the same signer.
const TestSigner& SignerOf(const FormatCase& c)
{
    return c.RsaKey ? Keys().RsaSigner : Keys().EcSigner;
}

// Positional initializers fill Name, FileName, Bytes and Password, then RsaKey, CertificateInStore
// and Unprotected in that order. For example, Pkcs8PlainDer sets all three flags true, while the
// PKCS#12 and JKS cases leave them false because they carry the chain themselves. Plain cases pass
// a password such as "any" or "x" to show that it is not checked.
std::vector<FormatCase> FormatCases()
{
    const auto& keys = Keys();
    // The lambdas capture this raw pointer by value. It stays valid because Keys() returns a
    // function-local static that lives until the program exits.
    X509* ca = keys.Authority.Certificate();
    return {
        {"Pkcs12ModernCyrillicPassword", "key.pfx",
         [=] { return Pkcs12Bytes(Keys().EcSigner, "Пароль-1", Pkcs12Protection::Modern, {ca}); }, "Пароль-1"},
        {"Pkcs12LegacyRsa", "key.p12",
         [=] { return Pkcs12Bytes(Keys().RsaSigner, "legacy", Pkcs12Protection::Legacy, {ca}); }, "legacy", true},
        {"Pkcs12EmptyPassword", "key.bin",
         [=] { return Pkcs12Bytes(Keys().EcSigner, "", Pkcs12Protection::Modern, {ca}); }, ""},
        {"Pkcs8EncryptedDer", "key.pk8", [] { return Pkcs8Der(Keys().EcSigner.Key.get(), "pass8"); }, "pass8", false,
         true},
        {"Pkcs8PlainDer", "Key-6.dat", [] { return Pkcs8Der(Keys().RsaSigner.Key.get(), ""); }, "any", true, true,
         true},
        {"Pkcs8EncryptedPem", "key.txt", [] { return Pkcs8Pem(Keys().RsaSigner.Key.get(), "pem-pass"); }, "pem-pass",
         true, true},
        {"Pkcs8PlainPemWithCertificates", "key.pem",
         [=] {
             // The key is followed by the CA certificate and then the signer's. CertificateInStore
             // stays false because the file itself brings both certificates, so no store is
             // written for it.
             return Pkcs8Pem(Keys().EcSigner.Key.get(), "") + CertificatePem(ca) +
                    CertificatePem(Keys().EcSigner.Certificate.get());
         },
         "x", false, false, true},
        {"JksStore", "store.dat",
         [=] {
             return JksBuilder()
                 .PrivateKey("signer", SunProtectedKeyDer(Keys().EcSigner.Key.get(), "jks-pass"),
                             {CertificateDer(Keys().EcSigner.Certificate.get()), CertificateDer(ca)})
                 .Bytes();
         },
         "jks-pass"},
    };
}

class KeyFormatTest : public SignLibraryTest, public ::testing::WithParamInterface<FormatCase> {
protected:
    void SetUp() override
    {
        SignLibraryTest::SetUp();
        // Only certificate-less containers get the store. Writing it for the others would hide
        // whether the container's own chain was read.
        if (GetParam().CertificateInStore)
            Write("Certificates/CACertificates.p7b", StoreBundle(SignerOf(GetParam())));
    }

    // Checks in order: success code, a non-null key, the owner's serial and name, and that the key
    // signs what the signer's certificate verifies. Then it checks that the key's own certificates
    // are exactly the signer at index 0 and the CA at 1. The ASSERTs return from this helper, so
    // later lines never use a null key.
    void ExpectKeyOfSigner(const ReadResult& read) const
    {
        const TestSigner& signer = SignerOf(GetParam());
        ASSERT_EQ(read.Code, EU_ERROR_NONE);
        ASSERT_NE(read.Key, nullptr);
        EXPECT_EQ(read.Owner.Serial, GetParam().RsaKey ? RsaSignerSerial : EcSignerSerial);
        EXPECT_EQ(read.Owner.SubjFullName, "Шевченко Тарас Григорович");
        EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), signer.Certificate.get()));

        const OwnCertificate own = EnumOwnCertificate(read.Key.get(), 0);
        ASSERT_EQ(own.Code, EU_ERROR_NONE);
        EXPECT_EQ(own.Der, CertificateDer(signer.Certificate.get()));
        const OwnCertificate issuer = EnumOwnCertificate(read.Key.get(), 1);
        ASSERT_EQ(issuer.Code, EU_ERROR_NONE) << "the chain travels with the key";
        EXPECT_EQ(issuer.Der, CertificateDer(Keys().Authority.Certificate()));
        // Index 2 must give the end-of-enumeration warning, so a chain with an extra or repeated
        // certificate fails here.
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 2).Code, EU_WARNING_END_OF_ENUM);
    }
};

TEST_P(KeyFormatTest, FileReadWithItsPasswordGivesTheSignersKey)
{
    // Each case uses a different extension (.pfx, .bin, .dat, .txt and so on), so a pass shows the
    // format is chosen from the bytes and not from the file name.
    ExpectKeyOfSigner(ReadFile(Write(GetParam().FileName, GetParam().Bytes()), GetParam().Password));
}

TEST_P(KeyFormatTest, BytesReadWithItsPasswordGiveTheSignersKey)
{
    ExpectKeyOfSigner(ReadBytes(GetParam().Bytes(), GetParam().Password));
}

TEST_P(KeyFormatTest, WrongPasswordIsReportedAsSuchUnlessTheKeyIsPlain)
{
    const std::string bytes = GetParam().Bytes();
    const ReadResult read = ReadBytes(bytes, "wrong");
    // A plain key opens with any password, so "wrong" still succeeds. Protected ones must give the
    // password-specific code rather than a damaged-key or format code.
    EXPECT_EQ(read.Code, GetParam().Unprotected ? EU_ERROR_NONE : EU_ERROR_BAD_PASSWORD);
}

// The name generator returns Name, matching PrintTo. Test names must be unique and made of
// letters, digits and underscores, which every Name here is.
INSTANTIATE_TEST_SUITE_P(Formats, KeyFormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

struct FailureCase {
    const char* Name;
    std::function<std::string()> Bytes;
    const char* Password;
    unsigned long Code;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.Name;
}

// substr stops at the end of the string, so a keep larger than the size returns the whole input
// unchanged.
std::string Cut(const std::string& bytes, size_t keep)
{
    return bytes.substr(0, keep);
}

// Each broken input is paired with the one code expected for it. Passwords that differ only in
// letter case ("Right", "righT") must still be rejected. Cut containers must be reported as
// damaged, while non-key content gives the format error. Finally, a container without a key and a
// key with no certificate in reach each have their own code.
std::vector<FailureCase> FailureCases()
{
    return {
        {"Pkcs12WrongPassword", [] { return Pkcs12Bytes(Keys().EcSigner, "right", Pkcs12Protection::Modern); }, "wrong",
         EU_ERROR_BAD_PASSWORD},
        {"Pkcs12LegacyWrongPassword", [] { return Pkcs12Bytes(Keys().EcSigner, "right", Pkcs12Protection::Legacy); },
         "Right", EU_ERROR_BAD_PASSWORD},
        {"Pkcs8WrongPassword", [] { return Pkcs8Der(Keys().EcSigner.Key.get(), "right"); }, "righT",
         EU_ERROR_BAD_PASSWORD},
        {"Pkcs12Truncated",
         [] {
             const std::string whole = Pkcs12Bytes(Keys().EcSigner, "p", Pkcs12Protection::Modern);
             // Half of a PKCS#12, for example 2000 bytes kept as 1000, must still be recognised as
             // a container and reported as damaged, not as an unknown format.
             return Cut(whole, whole.size() / 2);
         },
         "p", EU_ERROR_KEY_DAMAGED},
        {"Pkcs12LastByteMissing",
         [] {
             const std::string whole = Pkcs12Bytes(Keys().EcSigner, "p", Pkcs12Protection::Modern);
             // One byte short: the outer length now claims one more byte than the input holds.
             return Cut(whole, whole.size() - 1);
         },
         "p", EU_ERROR_KEY_DAMAGED},
        {"Pkcs8Truncated", [] { return Cut(Pkcs8Der(Keys().EcSigner.Key.get(), "p"), 40); }, "p", EU_ERROR_KEY_DAMAGED},
        {"PemBodyBroken",
         [] {
             std::string pem = Pkcs8Pem(Keys().EcSigner.Key.get(), "p");
             // Overwrites four characters starting five past the first newline, inside the base64
             // body just after the BEGIN line, with characters outside the base64 alphabet.
             pem.replace(pem.find('\n') + 5, 4, "*!*!");
             return pem;
         },
         "p", EU_ERROR_KEY_DAMAGED},
        {"PemWithoutEndLine",
         [] {
             const std::string pem = Pkcs8Pem(Keys().EcSigner.Key.get(), "p");
             // Keeps the BEGIN line and the whole body but stops right before the END marker.
             return Cut(pem, pem.find("-----END"));
         },
         "p", EU_ERROR_KEY_DAMAGED},
        {"Empty", [] { return std::string(); }, "p", EU_ERROR_BAD_KEY_FORMAT},
        {"Text", [] { return std::string("this is not a key\n"); }, "p", EU_ERROR_BAD_KEY_FORMAT},
        {"CertificateDer", [] { return CertificateDer(Keys().EcSigner.Certificate.get()); }, "p",
         EU_ERROR_BAD_KEY_FORMAT},
        {"CertificatePem", [] { return CertificatePem(Keys().EcSigner.Certificate.get()); }, "p",
         EU_ERROR_BAD_KEY_FORMAT},
        {"Pkcs12WithoutKey",
         [] {
             // The key is null and the certificate is an X509_dup copy owned by TestCertPtr, so
             // freeing this signer does not release the shared signer's certificate.
             TestSigner certificateOnly{nullptr, TestCertPtr(X509_dup(Keys().EcSigner.Certificate.get()))};
             return Pkcs12Bytes(certificateOnly, "p", Pkcs12Protection::Modern);
         },
         "p", EU_ERROR_KEY_NOT_FOUND},
        {"KeyWithoutCertificateAnywhere", [] { return Pkcs8Der(Keys().EcSigner.Key.get(), ""); }, "p",
         EU_ERROR_CERT_NOT_FOUND},
    };
}

class KeyFailureTest : public SignLibraryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KeyFailureTest, FileGivesItsCodeAndNoKey)
{
    // Every failure is written as "key.pfx", so the extension cannot steer the reader. No key may
    // come back when a code is returned.
    const ReadResult read = ReadFile(Write("key.pfx", GetParam().Bytes()), GetParam().Password);
    EXPECT_EQ(read.Code, GetParam().Code);
    EXPECT_EQ(read.Key, nullptr);
}

TEST_P(KeyFailureTest, BytesGiveTheSameCode)
{
    EXPECT_EQ(ReadBytes(GetParam().Bytes(), GetParam().Password).Code, GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(Failures, KeyFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class KeyFileTest : public SignLibraryTest {};

TEST_F(KeyFileTest, MissingFileIsFileNotFound)
{
    EXPECT_EQ(ReadFile(FTemp.Path() / "absent.pfx", "p").Code, EU_ERROR_FILE_NOT_FOUND);
}

TEST_F(KeyFileTest, FolderInsteadOfFileIsReadError)
{
    // The path exists but is a directory, so the expected code is the read error rather than
    // file-not-found.
    std::filesystem::create_directories(FTemp.Path() / "folder.pfx");
    EXPECT_EQ(ReadFile(FTemp.Path() / "folder.pfx", "p").Code, EU_ERROR_FILE_READ);
}

// File names are UTF-8 and opened as they are, also with characters Windows-1251 does not have.
TEST_F(KeyFileTest, FileNamesAreOpenedAsTheirUtf8Bytes)
{
    // The same PKCS#12 bytes are used under every name, including one ending in .jks. The JKS
    // enumeration and read calls are also expected to succeed on that content, so each name is
    // checked through two different opening paths.
    const std::string container = Pkcs12Bytes(Keys().EcSigner, "p", Pkcs12Protection::Modern);
    for (const char* name : {"Ключ Шевченка.pfx", "密钥.pfx", "ключ-ü-😀.jks"}) {
        SCOPED_TRACE(name);
        const std::string file = Write(name, container).string();
        EXPECT_EQ(ReadFile(file, "p").Code, EU_ERROR_NONE);
        // alias and key are filled by the library and released with EUFreeMemory after each name,
        // even when the EXPECT on the key read fails.
        char* alias = nullptr;
        ASSERT_EQ(EUEnumJKSPrivateKeysFile(file.c_str(), 0, &alias), EU_ERROR_NONE);
        unsigned char* key = nullptr;
        unsigned long length = 0;
        EXPECT_EQ(EUGetJKSPrivateKeyFile(file.c_str(), alias, &key, &length, nullptr, nullptr, nullptr), EU_ERROR_NONE);
        EUFreeMemory(key);
        EUFreeMemory(alias);
    }
}

// Resetting the first result's key must leave the second fully usable. This shows that two reads
// of one file return separate key objects.
TEST_F(KeyFileTest, KeysReadTwiceAreIndependent)
{
    const auto file = Write("key.pfx", Pkcs12Bytes(Keys().EcSigner, "p", Pkcs12Protection::Modern));
    ReadResult first = ReadFile(file, "p");
    const ReadResult second = ReadFile(file, "p");
    ASSERT_EQ(first.Code, EU_ERROR_NONE);
    ASSERT_EQ(second.Code, EU_ERROR_NONE);
    first.Key.reset();
    EXPECT_TRUE(KeyMatchesCertificate(second.Key.get(), Keys().EcSigner.Certificate.get()));
}

// Signers load and use keys on several threads at once.
TEST_F(KeyFileTest, KeysAreReadOnSeveralThreadsAtOnce)
{
    // The EC container is read from a file. The RSA signer's certificate is written under
    // Certificates so that the plain RSA PKCS#8 bytes, which carry none, can still be matched to
    // their owner.
    const auto container = Write("key.pfx", Pkcs12Bytes(Keys().EcSigner, "p", Pkcs12Protection::Modern));
    Write("Certificates/signer.cer", CertificateDer(Keys().RsaSigner.Certificate.get()));
    const std::string plainKey = Pkcs8Der(Keys().RsaSigner.Key.get(), "");
    // Atomic because four threads increment it at once.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference works because every thread is joined below, before container,
        // plainKey and good go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const ReadResult fromFile = ReadFile(container, "p");
                const ReadResult fromStore = ReadBytes(plainKey, "");
                if (fromFile.Code == EU_ERROR_NONE && fromStore.Code == EU_ERROR_NONE &&
                    EnumOwnCertificate(fromFile.Key.get(), 0).Code == EU_ERROR_NONE &&
                    fromStore.Owner.Serial == RsaSignerSerial)
                    ++good;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 10 rounds gives 40. A single failed read, a missing own certificate or a
    // wrong owner serial lowers the count.
    EXPECT_EQ(good, 40);
}

}  // namespace
}  // namespace korvel::test
