/*
 * Test helpers around the signing library's C entry points and OpenSSL. They set its runtime
 * parameters and time-stamp server, sign data or a hash into an owned string, and take the
 * resulting CMS apart to check attributes, time-stamp tokens and verification. Key contexts hold
 * their own references to the shared test keys, which are built once in a temporary folder.
 * Attribute checks expect a signer found through ParseSignedData and OnlySigner. An ASSERT inside
 * a helper returns only from that helper, so the calling test goes on after marking the failure.
 */
#include "SignatureChecks.h"

#include "fixtures/CmsVerification.h"
#include "fixtures/TempDir.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <sys/wait.h>

namespace korvel::test {

namespace {

using signlib::TOpenSslPtr;

using BioPtr = TOpenSslPtr<BIO, BIO_free_all>;
// A stack of certificates owned elsewhere.
struct BorrowedCertificatesFree {
    // sk_X509_free releases only the stack, not its certificates, so pushing a borrowed
    // certificate does not take ownership of it.
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_free(certificates); }
};
using BorrowedCertificatesPtr = std::unique_ptr<STACK_OF(X509), BorrowedCertificatesFree>;
using StorePtr = TOpenSslPtr<X509_STORE, X509_STORE_free>;

// The library hands out memory that plain free releases.
SignResult TakeSignature(unsigned long code, unsigned char* sign, unsigned long length)
{
    // When the library returned no buffer, Der stays empty. Any buffer it did return is copied and
    // released here, so callers never hold library memory.
    SignResult result{code, ""};
    if (sign != nullptr) {
        result.Der.assign(reinterpret_cast<const char*>(sign), length);
        std::free(sign);
    }
    return result;
}

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string AsString(const ASN1_STRING* value)
{
    // The bytes are copied by length, so embedded zero bytes are kept.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

StorePtr StoreOf(X509* ca)
{
    StorePtr store(X509_STORE_new());
    // Gives null on any failure. The store takes its own reference to the CA certificate.
    if (store == nullptr || X509_STORE_add_cert(store.get(), ca) != 1)
        return nullptr;
    return store;
}

}  // namespace

InitializedLibrary::InitializedLibrary()
{
    // A failed initialisation marks the test failed, but the object is still built and its
    // destructor still finalises.
    EXPECT_EQ(EU_ERROR_NONE, EUInitialize());
}

InitializedLibrary::~InitializedLibrary()
{
    EUFinalize();
}

const TestSigningKeys& SharedSigningKeys()
{
    // Both are built on the first call and shared by every test after it. The folder is declared
    // first, so it is destroyed after the keys that live in it.
    static const TempDir folder;
    static const TestSigningKeys keys(folder.Path());
    return keys;
}

std::unique_ptr<signlib::TPrivateKeyContext> MakeKeyContext(const TestSigningKeys& keys, TestKeyType type)
{
    auto context = std::make_unique<signlib::TPrivateKeyContext>();
    EVP_PKEY* key = keys.Key(type);
    X509* certificate = keys.Certificate(type);
    // Each reference is raised before the context's owning pointers take it, so freeing the
    // context leaves the shared keys valid.
    EVP_PKEY_up_ref(key);
    X509_up_ref(certificate);
    context->Key.reset(key);
    context->Certificate.reset(certificate);
    return context;
}

SignResult SignData(void* keyContext, const std::string& data, bool external, bool appendCertificate)
{
    unsigned char* sign = nullptr;
    unsigned long length = 0;
    const unsigned long code = EUCtxSignData(keyContext, EU_SIGN_ALGO_DEFAULT, Bytes(data), data.size(), external,
                                             appendCertificate, &sign, &length);
    return TakeSignature(code, sign, length);
}

SignResult SignHash(void* keyContext, const std::string& hash, bool appendCertificate)
{
    unsigned char* sign = nullptr;
    unsigned long length = 0;
    const unsigned long code = EUCtxSignHashValue(keyContext, EU_SIGN_ALGO_DEFAULT, Bytes(hash), hash.size(),
                                                  appendCertificate, &sign, &length);
    return TakeSignature(code, sign, length);
}

// A value outside the enumeration gives "?".
const char* InputName(Input input)
{
    switch (input) {
    case Input::EmbeddedData:
        return "EmbeddedData";
    case Input::DetachedData:
        return "DetachedData";
    case Input::HashValue:
        return "HashValue";
    }
    return "?";
}

SignResult SignAs(Input input, void* keyContext, const std::string& data, bool appendCertificate)
{
    switch (input) {
    case Input::EmbeddedData:
        return SignData(keyContext, data, false, appendCertificate);
    case Input::DetachedData:
        return SignData(keyContext, data, true, appendCertificate);
    case Input::HashValue:
        // A hash value signs the SHA-256 of the data through the hash entry below.
        break;
    }
    return SignHash(keyContext, Sha256Of(data), appendCertificate);
}

void SetSignType(std::uint32_t type)
{
    // Four bytes, the only size the library accepts for this parameter.
    ASSERT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("SignType", &type, sizeof type));
}

void SetContentTimeStamp(bool include)
{
    // The flag is sent as a four-byte integer, the only size accepted.
    const std::int32_t value = include ? 1 : 0;
    ASSERT_EQ(EU_ERROR_NONE, EUSetRuntimeParameter("SignIncludeContentTimeStamp", &value, sizeof value));
}

void SetTimeStampServer(bool use, const std::string& address, const std::string& port)
{
    ASSERT_EQ(EU_ERROR_NONE, EUSetTSPSettings(use, address.c_str(), port.c_str()));
}

TimeStampQuery ParseTimeStampQuery(const std::string& der)
{
    const unsigned char* in = Bytes(der);
    TOpenSslPtr<TS_REQ, TS_REQ_free> query(d2i_TS_REQ(nullptr, &in, static_cast<long>(der.size())));
    // An unparsable query gives a default TimeStampQuery, so every field reads as not present.
    if (query == nullptr)
        return {};
    TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(query.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OBJECT* algorithmId = nullptr;
    X509_ALGOR_get0(&algorithmId, nullptr, nullptr, algorithm);
    // The fields are: parsed, SHA-256 imprint, the imprint bytes, nonce present, and certificate
    // requested.
    return {true, OBJ_obj2nid(algorithmId) == NID_sha256, AsString(TS_MSG_IMPRINT_get_msg(imprint)),
            TS_REQ_get_nonce(query.get()) != nullptr, TS_REQ_get_cert_req(query.get()) == 1};
}

std::string Sha256Of(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr));
    // The length comes from EVP_Digest, 32 bytes for SHA-256.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

CmsPtr ParseSignedData(const std::string& der)
{
    const unsigned char* in = Bytes(der);
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(der.size())));
    EXPECT_NE(nullptr, cms) << "not a CMS ContentInfo";
    if (cms == nullptr)
        return cms;
    EXPECT_EQ(NID_pkcs7_signed, OBJ_obj2nid(CMS_get0_type(cms.get())));
    // d2i advances the pointer, so it reaches the end only when the ContentInfo uses every byte.
    EXPECT_EQ(Bytes(der) + der.size(), in) << "bytes after the ContentInfo";
    return cms;
}

CMS_SignerInfo* OnlySigner(CMS_ContentInfo* cms)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    EXPECT_EQ(1, sk_CMS_SignerInfo_num(signers));
    // Zero or several signers give null after the failed expectation is recorded.
    return sk_CMS_SignerInfo_num(signers) == 1 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

bool HasSignedAttribute(CMS_SignerInfo* signer, int nid)
{
    return CMS_signed_get_attr_by_NID(signer, nid, -1) >= 0;
}

std::optional<std::string> SignedSequence(CMS_SignerInfo* signer, int nid)
{
    // With -3, OpenSSL returns null unless there is exactly one such attribute holding exactly one
    // value, and that value must be a SEQUENCE.
    const auto* value =
        static_cast<ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
    return value == nullptr ? std::nullopt : std::optional(AsString(value));
}

std::optional<std::string> SignedOctets(CMS_SignerInfo* signer, int nid)
{
    const auto* value =
        static_cast<ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(nid), -3, V_ASN1_OCTET_STRING));
    return value == nullptr ? std::nullopt : std::optional(AsString(value));
}

std::optional<std::string> UnsignedSequence(CMS_SignerInfo* signer, int nid)
{
    const auto* value =
        static_cast<ASN1_STRING*>(CMS_unsigned_get0_data_by_OBJ(signer, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
    return value == nullptr ? std::nullopt : std::optional(AsString(value));
}

std::string SignatureValue(CMS_SignerInfo* signer)
{
    return AsString(CMS_SignerInfo_get0_signature(signer));
}

bool NamesSigningCertificate(CMS_SignerInfo* signer, X509* certificate)
{
    const auto value = SignedSequence(signer, NID_id_smime_aa_signingCertificateV2);
    if (!value)
        return false;
    const unsigned char* in = Bytes(*value);
    TOpenSslPtr<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free> reference(
        d2i_ESS_SIGNING_CERT_V2(nullptr, &in, static_cast<long>(value->size())));
    // The chain borrows the certificate, so it is not freed with the chain.
    BorrowedCertificatesPtr chain(sk_X509_new_null());
    if (reference == nullptr || chain == nullptr || sk_X509_push(chain.get(), certificate) <= 0)
        return false;
    // Only the V2 attribute is given, and its presence is required. The check passes when the
    // attribute names the pushed certificate.
    return OSSL_ESS_check_signing_certs(nullptr, reference.get(), chain.get(), 1) == 1;
}

bool HasValidSigningTime(CMS_SignerInfo* signer)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (index < 0)
        return false;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    // Both time types share the union, and ASN1_TIME_check accepts either of them.
    if (value == nullptr || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return false;
    return ASN1_TIME_check(value->value.utctime) == 1;
}

std::string TokenImprint(const std::string& token)
{
    const unsigned char* in = Bytes(token);
    TOpenSslPtr<PKCS7, PKCS7_free> parsed(d2i_PKCS7(nullptr, &in, static_cast<long>(token.size())));
    if (parsed == nullptr)
        return "";
    TOpenSslPtr<TS_TST_INFO, TS_TST_INFO_free> info(PKCS7_to_TS_TST_INFO(parsed.get()));
    if (info == nullptr)
        return "";
    // The imprint is the hash the authority stamped, as raw bytes.
    return AsString(TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info.get())));
}

std::optional<long> SecondsFromTokenToSigningTime(CMS_SignerInfo* signer, const std::string& token)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    const ASN1_TYPE* value = index < 0 ? nullptr : X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    const unsigned char* in = Bytes(token);
    TOpenSslPtr<PKCS7, PKCS7_free> parsed(d2i_PKCS7(nullptr, &in, static_cast<long>(token.size())));
    TOpenSslPtr<TS_TST_INFO, TS_TST_INFO_free> info(parsed == nullptr ? nullptr : PKCS7_to_TS_TST_INFO(parsed.get()));
    if (value == nullptr || info == nullptr)
        return std::nullopt;
    int days = 0;
    int seconds = 0;
    // ASN1_TIME_diff gives the second time minus the first, so the result is positive when the
    // signing time is later than the token's. One day and five seconds gives 86405.
    if (ASN1_TIME_diff(&days, &seconds, TS_TST_INFO_get_time(info.get()), value->value.utctime) != 1)
        return std::nullopt;
    return static_cast<long>(days) * 86400 + seconds;
}

bool TokenNamesAuthority(const std::string& token)
{
    const unsigned char* in = Bytes(token);
    TOpenSslPtr<PKCS7, PKCS7_free> parsed(d2i_PKCS7(nullptr, &in, static_cast<long>(token.size())));
    if (parsed == nullptr)
        return false;
    TOpenSslPtr<TS_TST_INFO, TS_TST_INFO_free> info(PKCS7_to_TS_TST_INFO(parsed.get()));
    // True only when the token's TSA name field is present.
    return info != nullptr && TS_TST_INFO_get_tsa(info.get()) != nullptr;
}

bool TokenVerifies(const std::string& token, X509* tsaCa)
{
    const unsigned char* in = Bytes(token);
    TOpenSslPtr<PKCS7, PKCS7_free> parsed(d2i_PKCS7(nullptr, &in, static_cast<long>(token.size())));
    TOpenSslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free> check(TS_VERIFY_CTX_new());
    StorePtr store = StoreOf(tsaCa);
    if (parsed == nullptr || check == nullptr || store == nullptr)
        return false;
    // Only the signature and version are checked. The imprint and nonce are not compared.
    TS_VERIFY_CTX_set_flags(check.get(), TS_VFY_SIGNATURE | TS_VFY_VERSION);
    // Released because the verify context now owns the store.
    TS_VERIFY_CTX_set_store(check.get(), store.release());  // the context owns it now
    return TS_RESP_verify_token(check.get(), parsed.get()) == 1;
}

bool ApiVerifies(const std::string& der, X509* ca, const std::optional<std::string>& detachedContent,
                 X509* signerCertificate)
{
    CmsPtr cms = ParseSignedData(der);
    StorePtr store = StoreOf(ca);
    BorrowedCertificatesPtr certificates(sk_X509_new_null());
    if (cms == nullptr || store == nullptr || certificates == nullptr)
        return false;
    // The signer's certificate is supplied for signatures that do not carry it.
    if (signerCertificate != nullptr)
        sk_X509_push(certificates.get(), signerCertificate);
    BioPtr content;
    // Without detached content the BIO stays null, and CMS_verify uses the embedded content.
    if (detachedContent)
        content.reset(BIO_new_mem_buf(detachedContent->data(), static_cast<int>(detachedContent->size())));
    // CMS_BINARY compares the content byte for byte, with no text canonicalisation.
    return CMS_verify(cms.get(), certificates.get(), store.get(), content.get(), nullptr, CMS_BINARY) == 1;
}

bool OpenSslToolVerifies(const std::filesystem::path& folder, const std::string& der,
                         const std::filesystem::path& caFile, const std::optional<std::string>& detachedContent,
                         X509* signerCertificate)
{
    // Hands the folder, the CA file and the optional content and certificate to VerifyCms, and
    // reports only its Verified result.
    return VerifyCms(der, caFile, folder, {detachedContent, signerCertificate}).Verified;
}

}  // namespace korvel::test
