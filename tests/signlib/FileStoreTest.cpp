// A key that carries no certificate finds it in the file store folder by its public key.

#include "KeyTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace korvel::test {
namespace {

// Every case uses the EC signer from the shared test keys.
const TestSigner& Signer()
{
    return Keys().EcSigner;
}

// The signer's key alone, as PKCS#8 DER with no certificate, so reading it must find the
// certificate somewhere else.
std::string PlainKey()
{
    return Pkcs8Der(Signer().Key.get(), "");
}

// One store file: its name in the store folder, a function that makes its contents, and whether it
// also holds the authority certificate, which then becomes the read key's second certificate.
struct StoreCase {
    const char* Name;
    const char* FileName;
    std::function<std::string()> Bytes;
    bool HoldsAuthority;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const StoreCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The formats covered: a PKCS#7 bundle, DER, PEM, several PEM certificates in one file, and an
// upper-case extension, which must still be recognised.
std::vector<StoreCase> StoreCases()
{
    return {
        {"Pkcs7Bundle", "CACertificates.p7b",
         [] {
             return Pkcs7Bundle({Keys().Authority.Certificate(), Signer().Certificate.get()});
         },
         true},
        {"DerCer", "signer.cer", [] { return CertificateDer(Signer().Certificate.get()); }, false},
        {"PemCrt", "signer.crt", [] { return CertificatePem(Signer().Certificate.get()); }, false},
        {"PemWithSeveral", "all.pem",
         [] { return CertificatePem(Keys().Authority.Certificate()) + CertificatePem(Signer().Certificate.get()); },
         true},
        {"UpperCaseExtension", "SIGNER.CER", [] { return CertificateDer(Signer().Certificate.get()); }, false},
    };
}

class FileStoreFormatTest : public SignLibraryTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(FileStoreFormatTest, CertificateIsFoundByPublicKey)
{
    const std::filesystem::path store = FTemp.Path() / "store";
    Write("store/" + std::string(GetParam().FileName), GetParam().Bytes());
    // The store folder is given to the library before the key is read. The other arguments are the
    // same as in UseStore.
    ASSERT_EQ(EUSetFileStoreSettings(store.string().c_str(), 0, 1, 0, 0, 0, 1, 3600), EU_ERROR_NONE);

    const ReadResult read = ReadBytes(PlainKey(), "p");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    // The owner's serial comes from the certificate found in the store, and index 0 of the key's
    // certificates is exactly that certificate.
    EXPECT_EQ(read.Owner.Serial, EcSignerSerial);
    EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 0).Der, CertificateDer(Signer().Certificate.get()));
    const OwnCertificate issuer = EnumOwnCertificate(read.Key.get(), 1);
    // Only files holding the authority give a second certificate, and the chain then ends at index
    // 2; otherwise it ends at index 1.
    if (GetParam().HoldsAuthority) {
        ASSERT_EQ(issuer.Code, EU_ERROR_NONE) << "the store's issuer completes the chain";
        EXPECT_EQ(issuer.Der, CertificateDer(Keys().Authority.Certificate()));
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 2).Code, EU_WARNING_END_OF_ENUM);
    } else {
        EXPECT_EQ(issuer.Code, EU_WARNING_END_OF_ENUM);
    }
}

// The case's Name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Files, FileStoreFormatTest, ::testing::ValuesIn(StoreCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class FileStoreTest : public SignLibraryTest {
protected:
    void UseStore(const std::filesystem::path& folder) const
    {
        ASSERT_EQ(EUSetFileStoreSettings(folder.string().c_str(), 0, 1, 0, 0, 0, 1, 3600), EU_ERROR_NONE);
    }
};

TEST_F(FileStoreTest, OtherFilesAndCertificatesAreNoObstacle)
{
    // Plain text, a PEM block with an invalid body, a run of 0x30 bytes and another signer's
    // certificate do not stop the search. The signer's only top-level copy is z-signer.pem, since
    // the copy in sub/ is not searched.
    Write("store/notes.txt", "not a certificate");
    Write("store/broken.cer", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
    Write("store/garbage.crt", std::string(100, '\x30'));
    Write("store/other.crt", CertificatePem(Keys().RsaSigner.Certificate.get()));
    Write("store/sub/signer.cer", CertificateDer(Signer().Certificate.get()));
    Write("store/z-signer.pem", CertificatePem(Signer().Certificate.get()));
    UseStore(FTemp.Path() / "store");
    const ReadResult read = ReadBytes(PlainKey(), "p");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), Signer().Certificate.get()));
}

TEST_F(FileStoreTest, StoreWithoutTheCertificateGivesCertNotFound)
{
    Write("store/other.crt", CertificatePem(Keys().RsaSigner.Certificate.get()));
    Write("store/sub/signer.cer", CertificateDer(Signer().Certificate.get()));  // subfolders are not searched
    UseStore(FTemp.Path() / "store");
    // With only another signer's certificate at the top level, the read fails with CERT_NOT_FOUND
    // instead of taking the wrong certificate.
    EXPECT_EQ(ReadBytes(PlainKey(), "p").Code, EU_ERROR_CERT_NOT_FOUND);
}

TEST_F(FileStoreTest, MissingStoreFolderGivesCertNotFound)
{
    UseStore(FTemp.Path() / "absent");
    // A folder that does not exist gives the same code as a folder without the certificate, not a
    // file error.
    EXPECT_EQ(ReadBytes(PlainKey(), "p").Code, EU_ERROR_CERT_NOT_FOUND);
}

TEST_F(FileStoreTest, FolderNameArrivesInWindows1251)
{
    Write("Сертифікати/signer.cer", CertificateDer(Signer().Certificate.get()));
    // A store folder with a Cyrillic name is still opened.
    UseStore(FTemp.Path() / "Сертифікати");
    EXPECT_EQ(ReadBytes(PlainKey(), "p").Code, EU_ERROR_NONE);
}

// The program gives the library its store once per installation; a new process must still find it.
TEST_F(FileStoreTest, UnsetStoreIsTheProgramsCertificatesFolder)
{
    // UseStore is not called here: with no store set, the bundle in the Certificates folder is
    // found.
    Write("Certificates/CACertificates.p7b", Pkcs7Bundle({Signer().Certificate.get()}));
    EXPECT_EQ(ReadBytes(PlainKey(), "p").Code, EU_ERROR_NONE);
}

TEST_F(FileStoreTest, CertificateInTheContainerWinsOverTheStore)
{
    Write("Certificates/signer.cer", CertificateDer(Signer().Certificate.get()));
    // The PKCS#12 container brings its own certificate. The store holds the same certificate, but
    // nothing from the store is added, so the chain ends after index 0.
    const ReadResult read = ReadBytes(Pkcs12Bytes(Signer(), "p", Pkcs12Protection::Modern), "p");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 1).Code, EU_WARNING_END_OF_ENUM) << "a container's chain is its own";
}

}  // namespace
}  // namespace korvel::test
