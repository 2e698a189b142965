#include "signlib/DstuKeyObject.h"

#include "signlib/dstu/DstuSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <mutex>
#include <vector>

// The key-method interface is the one way OpenSSL 3.0 lets a key object carry a key of an
// algorithm it does not know without a provider; it is marked deprecated in 3.0.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace korvel::signlib {

namespace {

void FreeDstuKey(EVP_PKEY* AKey)
{
    delete static_cast<TDstuPrivateKey*>(EVP_PKEY_get0(AKey));
}

// Registered once for the process; key objects of this type then free their key.
bool RegisterKeyMethod()
{
    static const bool registered = [] {
        EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_new(NID_dstu4145le, 0, "DSTU4145", "DSTU 4145-2002");
        if (method == nullptr)
            return false;
        EVP_PKEY_asn1_set_free(method, &FreeDstuKey);
        if (EVP_PKEY_asn1_add0(method) != 1) {
            EVP_PKEY_asn1_free(method);
            return false;
        }
        return true;
    }();
    return registered;
}

// At load time, before any thread of the program can look key methods up while the table grows.
[[maybe_unused]] const bool RegisteredAtLoad = RegisterKeyMethod();

std::vector<std::uint8_t> DerOf(const PKCS8_PRIV_KEY_INFO& AInfo)
{
    unsigned char* der = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(&AInfo, &der);
    if (length <= 0)
        return {};
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return bytes;
}

}  // namespace

bool IsDstuPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo)
{
    const ASN1_OBJECT* algorithm = nullptr;
    if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, &AInfo) != 1 || algorithm == nullptr)
        return false;
    const int nid = OBJ_obj2nid(algorithm);
    return nid == NID_dstu4145le || nid == NID_dstu4145be;
}

TEvpPkeyPtr TryDstuKeyFromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo)
{
    std::vector<std::uint8_t> der = DerOf(AInfo);
    auto decoded = DecodeDstuPrivateKeyInfo(der);
    OPENSSL_cleanse(der.data(), der.size());
    if (!decoded || !RegisterKeyMethod())
        return nullptr;
    TEvpPkeyPtr key(EVP_PKEY_new());
    if (!key)
        return nullptr;
    auto* inner = new TDstuPrivateKey(std::move(*decoded));
    if (EVP_PKEY_assign(key.get(), NID_dstu4145le, inner) != 1) {
        delete inner;
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

const TDstuPrivateKey* DstuKeyOf(const EVP_PKEY* AKey)
{
    if (AKey == nullptr || EVP_PKEY_get_id(AKey) != NID_dstu4145le)
        return nullptr;
    return static_cast<const TDstuPrivateKey*>(EVP_PKEY_get0(AKey));
}

bool DstuCertificateMatches(const X509& ACertificate, const TDstuPrivateKey& AKey)
{
    const X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(&ACertificate);
    unsigned char* der = nullptr;
    const int length = publicKey != nullptr ? i2d_X509_PUBKEY(publicKey, &der) : 0;
    if (length <= 0) {
        ERR_clear_error();
        return false;
    }
    const auto decoded = DecodeDstuPublicKeyInfo({der, static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    if (!decoded)
        return false;
    const TDstuDomain& domain = AKey.Parameters.Domain;
    // Same domain (order and base point) and the same point.
    return decoded->Parameters.Domain.Order == domain.Order && decoded->Parameters.Domain.Base == domain.Base &&
           decoded->Point == DstuPublicKey(domain, AKey.Key);
}

}  // namespace korvel::signlib
