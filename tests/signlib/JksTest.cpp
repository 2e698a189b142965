// JKS key stores: aliases, key bytes that open with the key password, and hostile stores.

#include "KeyTestSupport.h"

#include "fixtures/TestJks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <cstdlib>
#include <set>

namespace korvel::test {
namespace {

// Folder of the committed test store and its certificates, set by the build through
// KORVEL_SIGNLIB_TEST_DATA.
const std::filesystem::path DataFolder = KORVEL_SIGNLIB_TEST_DATA;

// What make-jks.sh put into korvel-test.jks.
struct StoreEntry {
    const char* Alias;
    const char* KeyPassword;  // UTF-8
    const char* Certificate;  // file beside the store
    const char* Issuer;       // "" for a self-signed key
};

// Listed in the order the store holds its private keys; the enumeration test depends on this
// order.
const StoreEntry Entries[] = {
    {"second", "другий-пароль", "second.crt", ""},
    {"signer", "signerpass", "signer.crt", "ca.crt"},
};

// Reads a committed certificate file and re-encodes it through CertificateDer, so it can be
// compared with the DER the library returns.
std::string CommittedDer(const char* file)
{
    return CertificateDer(ParseCertificate(ReadFileBytes(DataFolder / file)).get());
}

class JksTest : public SignLibraryTest {
protected:
    std::string StorePath() const { return (DataFolder / "korvel-test.jks").string(); }

    // The alias at the index, or the code.
    static unsigned long Alias(const std::string& file, unsigned long index, std::string& alias)
    {
        // On success the library allocates the alias text, which is copied and then released with
        // EUFreeMemory. On failure, alias keeps its previous contents.
        char* text = nullptr;
        const unsigned long code = EUEnumJKSPrivateKeysFile(file.c_str(), index, &text);
        if (code == EU_ERROR_NONE) {
            alias = text;
            EUFreeMemory(text);
        }
        return code;
    }

    // Asks only for the key bytes by passing null for all three certificate outputs. The library
    // accepts this when all three are null together.
    static unsigned long KeyBytes(const std::string& file, const std::string& alias, std::string& bytes)
    {
        unsigned char* key = nullptr;
        unsigned long length = 0;
        const unsigned long code =
            EUGetJKSPrivateKeyFile(file.c_str(), alias.c_str(), &key, &length, nullptr, nullptr, nullptr);
        if (code == EU_ERROR_NONE) {
            bytes.assign(reinterpret_cast<const char*>(key), length);
            EUFreeMemory(key);
        }
        return code;
    }

    // Writes the bytes as store.jks in the temporary folder and returns the path.
    std::string WriteStore(const std::string& bytes) const { return Write("store.jks", bytes).string(); }
};

TEST_F(JksTest, PrivateKeyAliasesAreEnumeratedInStoreOrderThenTheEnd)
{
    std::string alias;
    // Index i gives the i-th private key alias.
    for (unsigned long i = 0; i < std::size(Entries); ++i) {
        ASSERT_EQ(Alias(StorePath(), i, alias), EU_ERROR_NONE) << i;
        EXPECT_EQ(alias, Entries[i].Alias);
    }
    EXPECT_EQ(Alias(StorePath(), std::size(Entries), alias), EU_WARNING_END_OF_ENUM) << "the trusted CA is no key";
    // Any index past the end, however large, gives the same warning.
    EXPECT_EQ(Alias(StorePath(), 1000, alias), EU_WARNING_END_OF_ENUM);
}

TEST_F(JksTest, KeyBytesOpenWithTheKeyPasswordAndMatchTheirCertificate)
{
    for (const StoreEntry& entry : Entries) {
        SCOPED_TRACE(entry.Alias);
        std::string bytes;
        // The key bytes come back as a blob that ReadBytes opens with the entry's key password.
        ASSERT_EQ(KeyBytes(StorePath(), entry.Alias, bytes), EU_ERROR_NONE);
        const ReadResult read = ReadBytes(bytes, entry.KeyPassword);
        ASSERT_EQ(read.Code, EU_ERROR_NONE);
        const TestCertPtr certificate = ParseCertificate(ReadFileBytes(DataFolder / entry.Certificate));
        EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), certificate.get()));
        // Index 0 is the entry's own certificate. An entry with an issuer gives the issuer at
        // index 1, and the enumeration ends right after.
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 0).Der, CertificateDer(certificate.get()));
        unsigned long next = 1;
        if (*entry.Issuer != '\0') {
            EXPECT_EQ(EnumOwnCertificate(read.Key.get(), next++).Der, CommittedDer(entry.Issuer));
        }
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), next).Code, EU_WARNING_END_OF_ENUM);
    }
}

TEST_F(JksTest, OwnerOfTheKeytoolCertificateIsReadFromItsSubject)
{
    std::string bytes;
    ASSERT_EQ(KeyBytes(StorePath(), "signer", bytes), EU_ERROR_NONE);
    const ReadResult read = ReadBytes(bytes, "signerpass");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    // The owner fields come from the certificate's subject and issuer, in UTF-8.
    EXPECT_EQ(read.Owner.SubjFullName, "Шевченко Тарас Григорович");
    EXPECT_EQ(read.Owner.SubjOrg, "ТОВ Кобзар");
    EXPECT_EQ(read.Owner.SubjDRFOCode, "1234567890");
    EXPECT_EQ(read.Owner.SubjEDRPOUCode, "12345678");
    EXPECT_EQ(read.Owner.IssuerCN, "Тестовий ЦСК");
}

TEST_F(JksTest, CertificatesOfTheEntryMayBeAskedWithTheKey)
{
    unsigned char* key = nullptr;
    unsigned long length = 0;
    unsigned long count = 0;
    unsigned char** certificates = nullptr;
    unsigned long* lengths = nullptr;
    // With all three certificate outputs given, the signer's chain comes back: its own
    // certificate, then the CA's. Each array is allocated by the library and freed separately with
    // EUFreeMemory.
    ASSERT_EQ(EUGetJKSPrivateKeyFile(StorePath().c_str(), "signer", &key, &length, &count, &certificates, &lengths),
              EU_ERROR_NONE);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(certificates[0]), lengths[0]), CommittedDer("signer.crt"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(certificates[1]), lengths[1]), CommittedDer("ca.crt"));
    EUFreeMemory(certificates);
    EUFreeMemory(lengths);
    EUFreeMemory(key);
    // A null certificates output is refused when count and lengths are given.
    EXPECT_EQ(EUGetJKSPrivateKeyFile(StorePath().c_str(), "signer", &key, &length, &count, nullptr, &lengths),
              EU_ERROR_BAD_PARAMETER)
        << "the certificate outputs go together";
}

TEST_F(JksTest, AliasesCompareAsJavaDoesIgnoringCase)
{
    std::string bytes;
    // The upper-case name finds the alias stored as signer.
    EXPECT_EQ(KeyBytes(StorePath(), "SIGNER", bytes), EU_ERROR_NONE);
}

TEST_F(JksTest, FailuresGiveTheirCodes)
{
    std::string bytes;
    // An unknown alias and a trusted-certificate alias give the same code, since only private-key
    // entries are looked up.
    EXPECT_EQ(KeyBytes(StorePath(), "nobody", bytes), EU_ERROR_JKS_ALIAS_NOT_FOUND);
    EXPECT_EQ(KeyBytes(StorePath(), "ca", bytes), EU_ERROR_JKS_ALIAS_NOT_FOUND) << "a trusted certificate has no key";

    const std::string absent = (FTemp.Path() / "absent.jks").string();
    std::string alias;
    // A missing file gives FILE_NOT_FOUND from both calls.
    EXPECT_EQ(Alias(absent, 0, alias), EU_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(KeyBytes(absent, "signer", bytes), EU_ERROR_FILE_NOT_FOUND);

    // A PKCS#8 key is not a JKS store, so both calls refuse it as a format error.
    const std::string pkcs8 = WriteStore(Pkcs8Der(Keys().EcSigner.Key.get(), "p"));
    EXPECT_EQ(Alias(pkcs8, 0, alias), EU_ERROR_JKS_FORMAT);
    EXPECT_EQ(KeyBytes(pkcs8, "signer", bytes), EU_ERROR_JKS_FORMAT);

    ASSERT_EQ(KeyBytes(StorePath(), "signer", bytes), EU_ERROR_NONE);
    // The key password is case-sensitive: neither a different-case password nor a different
    // password opens the key bytes.
    EXPECT_EQ(ReadBytes(bytes, "signerPass").Code, EU_ERROR_BAD_PASSWORD);
    EXPECT_EQ(ReadBytes(bytes, "storepass").Code, EU_ERROR_BAD_PASSWORD);
}

// Java's keytool has written PKCS#12 by default since Java 9, also into files named .jks.
TEST_F(JksTest, Pkcs12UnderAJksNameIsListedAndItsKeyOpensWithItsChain)
{
    // Both protection levels of the PKCS#12 helper are tried.
    for (const Pkcs12Protection protection : {Pkcs12Protection::Modern, Pkcs12Protection::Legacy}) {
        SCOPED_TRACE(protection == Pkcs12Protection::Modern ? "modern" : "legacy");
        const std::string file =
            WriteStore(Pkcs12Bytes(Keys().EcSigner, "storepass", protection, {Keys().Authority.Certificate()}));
        std::string alias;
        ASSERT_EQ(Alias(file, 0, alias), EU_ERROR_NONE);
        // The alias comes back in lower case, and the later lookup with Signer still finds it.
        EXPECT_EQ(alias, "signer");
        EXPECT_EQ(Alias(file, 1, alias), EU_WARNING_END_OF_ENUM);

        std::string bytes;
        ASSERT_EQ(KeyBytes(file, "Signer", bytes), EU_ERROR_NONE);
        // The store password opens the key bytes, and the key carries both the signer's
        // certificate and the authority's.
        const ReadResult read = ReadBytes(bytes, "storepass");
        ASSERT_EQ(read.Code, EU_ERROR_NONE);
        X509* own = Keys().EcSigner.Certificate.get();
        EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), own));
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 0).Der, CertificateDer(own));
        EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 1).Der, CertificateDer(Keys().Authority.Certificate()));
        EXPECT_EQ(ReadBytes(bytes, "wrongpass").Code, EU_ERROR_BAD_PASSWORD);
        EXPECT_EQ(KeyBytes(file, "nobody", bytes), EU_ERROR_JKS_ALIAS_NOT_FOUND);
    }
}

// What current Java writes for "keytool -genkeypair" into a file named .jks.
TEST_F(JksTest, KeytoolStoreOfTheDefaultTypeOpensUnderAJksName)
{
    // The test needs keytool on the PATH and is skipped without it.
    if (std::system("command -v keytool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no keytool on this machine";
    const std::string file = (FTemp.Path() / "keytool.jks").string();
    // Single quotes keep the temporary path as one shell word. The output is discarded, and only
    // the exit code is checked.
    const std::string command = "keytool -J-Duser.language=en -genkeypair -keystore '" + file +
                                "' -storepass pass1234 -keypass pass1234 -alias Signer -keyalg EC -groupname "
                                "secp256r1 -sigalg SHA256withECDSA -validity 30 -dname 'CN=Keytool,O=Korvel Test,C=UA' "
                                ">/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::string alias;
    ASSERT_EQ(Alias(file, 0, alias), EU_ERROR_NONE);
    EXPECT_EQ(alias, "signer") << "keytool keeps PKCS#12 aliases in lower case";
    std::string bytes;
    ASSERT_EQ(KeyBytes(file, alias, bytes), EU_ERROR_NONE);
    const ReadResult read = ReadBytes(bytes, "pass1234");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    const OwnCertificate own = EnumOwnCertificate(read.Key.get(), 0);
    ASSERT_EQ(own.Code, EU_ERROR_NONE);
    EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), ParseCertificate(own.Der).get()));
    // The same file also opens directly through ReadFile.
    EXPECT_EQ(ReadFile(file, "pass1234").Code, EU_ERROR_NONE) << "read as a key file as well";
}

TEST_F(JksTest, StoreReadAsKeyFileOpensItsFirstPrivateKey)
{
    // Read directly as a key file, the store yields its first private key, second, which needs
    // that entry's password.
    const ReadResult read = ReadFile(DataFolder / "korvel-test.jks", Entries[0].KeyPassword);
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_EQ(EnumOwnCertificate(read.Key.get(), 0).Der, CommittedDer(Entries[0].Certificate));
}

TEST_F(JksTest, VersionOneStoresAreRead)
{
    const TestSigner& signer = Keys().RsaSigner;
    // A version 1 store with a trusted certificate first, then a private key whose alias contains
    // a space.
    const std::string store = WriteStore(JksBuilder(1)
                                             .TrustedCertificate("ca", CertificateDer(Keys().Authority.Certificate()))
                                             .PrivateKey("old key", SunProtectedKeyDer(signer.Key.get(), "v1"),
                                                         {CertificateDer(signer.Certificate.get())})
                                             .Bytes());
    std::string alias;
    ASSERT_EQ(Alias(store, 0, alias), EU_ERROR_NONE);
    // The trusted certificate is skipped, so the key's alias is at index 0.
    EXPECT_EQ(alias, "old key");
    std::string bytes;
    ASSERT_EQ(KeyBytes(store, alias, bytes), EU_ERROR_NONE);
    const ReadResult read = ReadBytes(bytes, "v1");
    ASSERT_EQ(read.Code, EU_ERROR_NONE);
    EXPECT_TRUE(KeyMatchesCertificate(read.Key.get(), signer.Certificate.get()));
}

TEST_F(JksTest, EmptyStoreEndsAtOnce)
{
    std::string alias;
    // A store with no entries gives the end warning for index 0 at once.
    EXPECT_EQ(Alias(WriteStore(JksBuilder().Bytes()), 0, alias), EU_WARNING_END_OF_ENUM);
}

// Every shorter prefix of a real store lacks at least part of its check value.
TEST_F(JksTest, EveryTruncationIsAFormatError)
{
    const std::string whole = ReadFileBytes(DataFolder / "korvel-test.jks");
    // Every length from 0 up to one byte short is written and read anew, and both calls must
    // report a format error.
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        const std::string store = WriteStore(whole.substr(0, keep));
        std::string alias;
        std::string bytes;
        ASSERT_EQ(Alias(store, 0, alias), EU_ERROR_JKS_FORMAT) << keep;
        ASSERT_EQ(KeyBytes(store, "signer", bytes), EU_ERROR_JKS_FORMAT) << keep;
    }
}

// A store with one private-key entry, alias "k": the offsets of its fields.
struct OneKeyStore {
    std::string Bytes;
    size_t KeyLength = 0;

    static OneKeyStore Make()
    {
        const TestSigner& signer = Keys().EcSigner;
        const std::string key = SunProtectedKeyDer(signer.Key.get(), "p");
        return {JksBuilder().PrivateKey("k", key, {CertificateDer(signer.Certificate.get())}).Bytes(), key.size()};
    }
    // Offsets in the layout: magic at 0, version at 4, entry count at 8, entry tag at 12, alias
    // length at 16 with 'k' at 18, an 8-byte timestamp from 19, the key length at 27 and the key
    // from 31. The chain count follows the key. The certificate length comes after that 4-byte
    // count and the type name, which is a 2-byte length and 5 bytes.
    size_t ChainCount() const { return 31 + KeyLength; }
    size_t CertificateLength() const { return ChainCount() + 4 + 2 + 5; }
};

// Each case overwrites four bytes at Offset with Value.
struct LieCase {
    const char* Name;
    size_t (*Offset)(const OneKeyStore&);
    std::uint32_t Value;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const LieCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The first two cases break the header, and the entry-count cases claim more entries than follow.
// In the format's big-endian order, the alias value's first two bytes, 0xFFFF, become the alias
// length, its third keeps 'k' in place and its fourth sets the timestamp's first byte to 0.
// 0x7FFFFFF0 is still positive as a signed 32-bit length, unlike 0xFFFFFFFF, yet it reaches past
// the end of the store.
const LieCase Lies[] = {
    {"WrongMagic", [](const OneKeyStore&) -> size_t { return 0; }, 0xFEEDFEEE},
    {"UnknownVersion", [](const OneKeyStore&) -> size_t { return 4; }, 3},
    {"HugeEntryCount", [](const OneKeyStore&) -> size_t { return 8; }, 0xFFFFFFFF},
    {"TwoEntriesForOne", [](const OneKeyStore&) -> size_t { return 8; }, 2},
    {"UnknownEntryTag", [](const OneKeyStore&) -> size_t { return 12; }, 3},
    {"AliasLengthPastTheEnd", [](const OneKeyStore&) -> size_t { return 16; }, 0xFFFF0000 | ('k' << 8)},
    {"HugeKeyLength", [](const OneKeyStore&) -> size_t { return 27; }, 0xFFFFFFFF},
    {"KeyLengthPastTheEnd", [](const OneKeyStore&) -> size_t { return 27; }, 0x7FFFFFF0},
    {"HugeChainCount", [](const OneKeyStore& s) { return s.ChainCount(); }, 0xFFFFFFFF},
    {"HugeCertificateLength", [](const OneKeyStore& s) { return s.CertificateLength(); }, 0xFFFFFFFF},
};

class JksLieTest : public JksTest, public ::testing::WithParamInterface<LieCase> {};

TEST_P(JksLieTest, LyingFieldIsAFormatError)
{
    OneKeyStore store = OneKeyStore::Make();
    {
        std::string alias;
        // The unchanged store is read first, so a failure after the edit comes from the changed
        // field alone.
        ASSERT_EQ(Alias(WriteStore(store.Bytes), 0, alias), EU_ERROR_NONE) << "the honest store reads";
        ASSERT_EQ(alias, "k");
    }
    // PutU32 writes Value at the case's offset in the store's bytes.
    PutU32(store.Bytes, GetParam().Offset(store), GetParam().Value);
    const std::string file = WriteStore(store.Bytes);
    std::string alias;
    std::string bytes;
    EXPECT_EQ(Alias(file, 0, alias), EU_ERROR_JKS_FORMAT);
    EXPECT_EQ(KeyBytes(file, "k", bytes), EU_ERROR_JKS_FORMAT);
}

INSTANTIATE_TEST_SUITE_P(Lies, JksLieTest, ::testing::ValuesIn(Lies),
                         [](const auto& info) { return std::string(info.param.Name); });

// Length of the leading DER element (a definite length of at most four bytes).
size_t DerElementLength(const std::string& der)
{
    // Short form: a length byte below 0x80 is the length itself. Long form: its low seven bits
    // count the length bytes that follow, so 30 82 01 2C gives 2 + 2 + 300 = 304. at() throws if
    // the bytes end early.
    const auto first = static_cast<unsigned char>(der.at(1));
    if (first < 0x80)
        return 2 + first;
    size_t length = 0;
    for (size_t i = 0; i < (first & 0x7Fu); ++i)
        length = (length << 8) | static_cast<unsigned char>(der.at(2 + i));
    return 2 + (first & 0x7Fu) + length;
}

// Key bytes cut inside the protected key are damaged; cut right after it, the key opens but its
// certificate is gone.
TEST_F(JksTest, CutKeyBytesAreDamaged)
{
    std::string bytes;
    ASSERT_EQ(KeyBytes(StorePath(), "signer", bytes), EU_ERROR_NONE);
    // The key bytes start with the protected key as one DER element and carry more bytes after it,
    // so a cut at keyLength leaves the key whole.
    const size_t keyLength = DerElementLength(bytes);
    ASSERT_GT(bytes.size(), keyLength);
    // Every cut inside the element gives KEY_DAMAGED. Cut exactly at its end, the key opens, but
    // without its certificate the read ends in CERT_NOT_FOUND.
    for (size_t keep = 1; keep < keyLength; ++keep)
        ASSERT_EQ(ReadBytes(bytes.substr(0, keep), "signerpass").Code, EU_ERROR_KEY_DAMAGED) << keep;
    EXPECT_EQ(ReadBytes(bytes.substr(0, keyLength), "signerpass").Code, EU_ERROR_CERT_NOT_FOUND);
}

// Random byte changes: whatever happens, an answer and no crash (the sanitizer builds watch reads).
TEST_F(JksTest, CorruptedStoresNeverCrash)
{
    const std::string whole = ReadFileBytes(DataFolder / "korvel-test.jks");
    // Codes a corrupted store may give for the alias and key-bytes calls. keyCodes lists what
    // reading the returned key bytes may give.
    const std::set<unsigned long> allowed = {EU_ERROR_NONE, EU_WARNING_END_OF_ENUM, EU_ERROR_JKS_FORMAT,
                                             EU_ERROR_JKS_ALIAS_NOT_FOUND};
    const std::set<unsigned long> keyCodes = {EU_ERROR_NONE, EU_ERROR_BAD_PASSWORD, EU_ERROR_BAD_KEY_FORMAT,
                                              EU_ERROR_KEY_DAMAGED, EU_ERROR_CERT_NOT_FOUND};
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run corrupts the same bytes.
    // Shifting out the low 8 bits drops the bits with the shortest period.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string corrupted = whole;
        // Round r changes 1 + r % 4 bytes, one to four, each to a pseudo-random value.
        for (int change = 0; change < 1 + round % 4; ++change)
            corrupted[next() % corrupted.size()] = static_cast<char>(next());
        const std::string store = WriteStore(corrupted);
        std::string alias;
        // Index 1 is asked for. If an alias comes back its key bytes are fetched; otherwise the
        // signer alias is tried.
        const unsigned long code = Alias(store, 1, alias);
        ASSERT_TRUE(allowed.count(code)) << code;
        std::string bytes;
        const unsigned long keyCode = KeyBytes(store, code == EU_ERROR_NONE ? alias : "signer", bytes);
        ASSERT_TRUE(allowed.count(keyCode)) << keyCode;
        if (keyCode == EU_ERROR_NONE) {
            // Any key bytes that do come out are read with the signer's password and must end in
            // one of the expected codes.
            ASSERT_TRUE(keyCodes.count(ReadBytes(bytes, "signerpass").Code));
        }
    }
}

}  // namespace
}  // namespace korvel::test
