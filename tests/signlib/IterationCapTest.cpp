// Key files whose password protection asks for an absurd amount of work are refused at once,
// before any key is derived from the password.

#include "KeyTestSupport.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/PbeCost.h"

#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

#include <functional>
#include <ostream>

namespace korvel::test {
namespace {

using signlib::MaxPbeIterations;

const std::string Password = "iterations";
// One more than the cap, the smallest count that must be refused.
const int OverCap = static_cast<int>(MaxPbeIterations + 1);
// A fixed salt shared by every scheme below.
unsigned char Salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

using signlib::TOpenSslPtr;
using AlgorithmPtr = TOpenSslPtr<X509_ALGOR, X509_ALGOR_free>;
using SigPtr = TOpenSslPtr<X509_SIG, X509_SIG_free>;
using Pkcs12Ptr = TOpenSslPtr<PKCS12, PKCS12_free>;

// Deleters for the OpenSSL stacks: pop_free frees each element and then the stack.
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags)
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
void FreeSafes(STACK_OF(PKCS7) * safes)
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using BagsPtr = TOpenSslPtr<STACK_OF(PKCS12_SAFEBAG), FreeBags>;
using SafesPtr = TOpenSslPtr<STACK_OF(PKCS7), FreeSafes>;

// Building a case's bytes throws on any OpenSSL failure, so the test fails at the building step
// and not at the read.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("iteration cap fixture: ") + what);
}

// Only the parameters are made here; nothing is derived, so making them costs nothing.
AlgorithmPtr Pbkdf2(int iterations)
{
    AlgorithmPtr algorithm(
        PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, Salt, sizeof Salt, nullptr, NID_hmacWithSHA256));
    Check(algorithm != nullptr, "PBES2 parameters");
    return algorithm;
}

// The older PKCS#12 scheme, SHA-1 with triple DES, at the given count.
AlgorithmPtr Pkcs12Pbe(int iterations)
{
    AlgorithmPtr algorithm(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, iterations, Salt, sizeof Salt));
    Check(algorithm != nullptr, "PKCS#12 PBE parameters");
    return algorithm;
}

// scrypt has no iteration count. Its cost is set by N, r and p, and this case must be refused on
// those as well.
AlgorithmPtr Scrypt(std::uint64_t n, std::uint64_t r, std::uint64_t p)
{
    AlgorithmPtr algorithm(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), Salt, sizeof Salt, nullptr, n, r, p));
    Check(algorithm != nullptr, "scrypt parameters");
    return algorithm;
}

// An EncryptedPrivateKeyInfo under the scheme; its encrypted bytes are never reached.
SigPtr EncryptedKey(const X509_ALGOR& scheme)
{
    // X509_SIG is OpenSSL's type for EncryptedPrivateKeyInfo. X509_SIG_getm gives pointers into
    // the new object, so the copy and set below fill it in place.
    SigPtr key(X509_SIG_new());
    Check(key != nullptr, "EncryptedPrivateKeyInfo");
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(key.get(), &algorithm, &data);
    const std::string bytes(48, '\x5A');
    Check(X509_ALGOR_copy(algorithm, &scheme) == 1 &&
              ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size())) == 1,
          "EncryptedPrivateKeyInfo");
    return key;
}

std::string EncryptedKeyDer(const AlgorithmPtr& scheme)
{
    SigPtr key = EncryptedKey(*scheme);
    unsigned char* der = nullptr;
    // With a null buffer, i2d allocates the DER itself. The DER is copied into a string and then
    // freed with OPENSSL_free.
    const int length = i2d_X509_SIG(key.get(), &der);
    Check(length > 0, "EncryptedPrivateKeyInfo DER");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string ContainerDer(PKCS12* container)
{
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(container, &der);
    Check(length > 0, "PKCS#12 DER");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

BagsPtr KeyBagUnder(const AlgorithmPtr& scheme)
{
    BagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
    // create0 takes ownership of the X509_SIG, so the SigPtr releases it first.
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create0_pkcs8(EncryptedKey(*scheme).release());
    Check(bags != nullptr && bag != nullptr && sk_PKCS12_SAFEBAG_push(bags.get(), bag) > 0, "key bag");
    return bags;
}

// A container of the parts, with a proper MAC under Password.
std::string ContainerOf(SafesPtr safes)
{
    // The MAC uses 2048 iterations, an ordinary count, so only the key bag's scheme is over the
    // cap.
    Pkcs12Ptr container(PKCS12_add_safes(safes.get(), 0));
    Check(container != nullptr &&
              PKCS12_set_mac(container.get(), Password.c_str(), -1, nullptr, 0, 2048, EVP_sha256()) == 1,
          "PKCS#12 container");
    return ContainerDer(container.get());
}

SafesPtr PartsOf(PKCS7* part)
{
    SafesPtr safes(sk_PKCS7_new_null());
    Check(part != nullptr && safes != nullptr && sk_PKCS7_push(safes.get(), part) > 0, "PKCS#12 parts");
    return safes;
}

std::string Pkcs12WithClearKeyBag(const AlgorithmPtr& scheme)
{
    // The key bag sits in an unencrypted data part, so its scheme is reached without decrypting
    // anything.
    return ContainerOf(PartsOf(PKCS12_pack_p7data(KeyBagUnder(scheme).get())));
}

// The key bag inside an encrypted part that opens with Password at an ordinary count.
std::string Pkcs12WithHiddenKeyBag(const AlgorithmPtr& scheme)
{
    // The cap must still be applied after one level of ordinary decryption.
    return ContainerOf(PartsOf(PKCS12_pack_p7encdata(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, Password.c_str(), -1, Salt,
                                                     sizeof Salt, 2048, KeyBagUnder(scheme).get())));
}

// An ordinary container whose parts are then changed by edit.
std::string EditedPkcs12(const std::function<void(PKCS12*)>& edit)
{
    // Starts from a real container of the EC signer under Password.
    const std::string ordinary = Pkcs12Bytes(Keys().EcSigner, Password, Pkcs12Protection::Modern);
    const auto* in = reinterpret_cast<const unsigned char*>(ordinary.data());
    // d2i moves in past the parsed bytes; in is a separate pointer, so ordinary is left as it was.
    Pkcs12Ptr container(d2i_PKCS12(nullptr, &in, static_cast<long>(ordinary.size())));
    Check(container != nullptr, "ordinary PKCS#12");
    edit(container.get());
    return ContainerDer(container.get());
}

std::string Pkcs12WithCostlyMac()
{
    return EditedPkcs12([](PKCS12* container) {
        const ASN1_INTEGER* iterations = nullptr;
        // PKCS12_get0_mac hands back a const pointer to the MAC's iteration count inside the
        // container. The count is changed in place, while the MAC value stays the one computed at
        // the old count.
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, container);
        Check(iterations != nullptr && ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(iterations), OverCap) == 1,
              "MAC iterations");
    });
}

// The certificates' encrypted part claims a costly scheme.
std::string Pkcs12WithCostlyCertificatePart()
{
    return EditedPkcs12([](PKCS12* container) {
        SafesPtr safes(PKCS12_unpack_authsafes(container));
        Check(safes != nullptr, "PKCS#12 parts");
        bool changed = false;
        // Every encrypted part gets a PBKDF2 scheme at OverCap. The data parts are left as they
        // are.
        for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
            PKCS7* part = sk_PKCS7_value(safes.get(), i);
            if (OBJ_obj2nid(part->type) != NID_pkcs7_encrypted)
                continue;
            Check(X509_ALGOR_copy(part->d.encrypted->enc_data->algorithm, Pbkdf2(OverCap).get()) == 1, "scheme");
            changed = true;
        }
        // changed makes sure at least one encrypted part was found. After repacking, the MAC is
        // computed again at 2048, so the MAC is valid and only the part's scheme is over the cap.
        Check(changed && PKCS12_pack_authsafes(container, safes.get()) == 1 &&
                  PKCS12_set_mac(container, Password.c_str(), -1, nullptr, 0, 2048, EVP_sha256()) == 1,
              "PKCS#12 repacking");
    });
}

struct CostlyCase {
    const char* Name;
    std::function<std::string()> Bytes;
};

void PrintTo(const CostlyCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Covers PKCS#8 under three schemes, and PKCS#12 at its MAC, its certificate part and its key bag,
// both in clear and inside an encrypted part.
const CostlyCase CostlyCases[] = {
    {"Pkcs8Pbkdf2", [] { return EncryptedKeyDer(Pbkdf2(OverCap)); }},
    {"Pkcs8Pkcs12Pbe", [] { return EncryptedKeyDer(Pkcs12Pbe(OverCap)); }},
    {"Pkcs8Scrypt", [] { return EncryptedKeyDer(Scrypt(32768, 1, 65536)); }},
    {"Pkcs12Mac", Pkcs12WithCostlyMac},
    {"Pkcs12CertificatePart", Pkcs12WithCostlyCertificatePart},
    {"Pkcs12KeyBag", [] { return Pkcs12WithClearKeyBag(Pbkdf2(OverCap)); }},
    {"Pkcs12KeyBagInEncryptedPart", [] { return Pkcs12WithHiddenKeyBag(Pbkdf2(OverCap)); }},
};

class IterationCapTest : public SignLibraryTest, public testing::WithParamInterface<CostlyCase> {};

TEST_P(IterationCapTest, CountAboveTheCapIsRefusedAsAnUnknownFormat)
{
    // Every case must be refused with BAD_KEY_FORMAT, the same code as unreadable bytes.
    EXPECT_EQ(ReadBytes(GetParam().Bytes(), Password).Code, EU_ERROR_BAD_KEY_FORMAT);
}

INSTANTIATE_TEST_SUITE_P(Costly, IterationCapTest, testing::ValuesIn(CostlyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using OrdinaryIterationTest = SignLibraryTest;

// The same shapes at an ordinary count are read on (and fail only where their bytes are no key).
TEST_F(OrdinaryIterationTest, OrdinaryCountsAreNotRefused)
{
    // At 2048 iterations the PBKDF2 key is derived, but the filler does not decrypt to a key,
    // which is reported as BAD_PASSWORD. A real container at the ordinary count opens.
    EXPECT_EQ(ReadBytes(EncryptedKeyDer(Pbkdf2(2048)), Password).Code, EU_ERROR_BAD_PASSWORD);
    EXPECT_EQ(ReadBytes(Pkcs12Bytes(Keys().EcSigner, Password, Pkcs12Protection::Modern), Password).Code,
              EU_ERROR_NONE);
}

}  // namespace
}  // namespace korvel::test
