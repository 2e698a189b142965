/*
 * Verifies a PKCS#12 MAC computed with GOST 34.311, which PKCS12_verify_mac cannot do. HasGostMac
 * compares the MAC algorithm's OID bytes with Gost34311Oid. VerifyGostMac re-encodes the container
 * and finds the authSafe content octets with AuthSafeContent. It then derives a 32-byte key from
 * the UTF-16BE password with the PKCS#12 derivation over GOST 34.311, and compares the HMAC of
 * those octets with the stored MAC.
 */
#include "signlib/Pkcs12GostMac.h"

#include "signlib/DerBytes.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/GostKeyDerivation.h"
#include "signlib/dstu/GostOids.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace korvel::signlib {

namespace {

using TView = std::span<const std::uint8_t>;

// The content octets of the container's authSafe (PFX: version, authSafe ContentInfo of type data,
// macData): what the MAC covers.
bool AuthSafeContent(TView APfx, TView& AOut)
{
    // Descends from the PFX SEQUENCE to the version INTEGER and authSafe SEQUENCE, then to the
    // content type OID and its [0] wrapper, and ends at the OCTET STRING whose content the MAC
    // covers.
    TDerReader outer(APfx);
    TView pfx, version, authSafe, type, explicitContent;
    if (!outer.Next(DerTag::Sequence, pfx))
        return false;
    TDerReader reader(pfx);
    if (!reader.Next(DerTag::Integer, version) || !reader.Next(DerTag::Sequence, authSafe))
        return false;
    TDerReader info(authSafe);
    if (!info.Next(DerTag::Oid, type) || !info.Next(DerTag::Context0, explicitContent))
        return false;
    TDerReader content(explicitContent);
    return content.Next(DerTag::OctetString, AOut) && content.AtEnd();
}

// PKCS#12 takes the password as UTF-16BE with a terminating zero; no password is no bytes at all.
std::vector<std::uint8_t> Pkcs12PasswordBytes(const char* APassword, int APasswordLength)
{
    if (APassword == nullptr)
        return {};
    unsigned char* unicode = nullptr;
    int length = 0;
    // OPENSSL_utf82uni writes two bytes per character plus two zero bytes: "ab" becomes 00 61 00
    // 62 00 00, length 6. A failed conversion yields no bytes, the same as no password.
    if (OPENSSL_utf82uni(APassword, APasswordLength, &unicode, &length) == nullptr) {
        ERR_clear_error();
        return {};
    }
    std::vector<std::uint8_t> bytes(unicode, unicode + length);
    OPENSSL_clear_free(unicode, static_cast<std::size_t>(length));
    return bytes;
}

TView ViewOf(const ASN1_STRING* AString)
{
    if (AString == nullptr)
        return {};
    return {ASN1_STRING_get0_data(AString), static_cast<std::size_t>(ASN1_STRING_length(AString))};
}

}  // namespace

bool HasGostMac(const PKCS12& AContainer)
{
    const X509_ALGOR* algorithm = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, nullptr, nullptr, &AContainer);
    if (algorithm == nullptr)
        return false;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int length = object != nullptr ? OBJ_length(object) : 0;
    const TView oid(OBJ_get0_data(object), static_cast<std::size_t>(length));
    return SameBytes(oid, Gost34311Oid);
}

bool VerifyGostMac(const PKCS12& AContainer, const char* APassword, int APasswordLength)
{
    const ASN1_OCTET_STRING* mac = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(&mac, nullptr, &salt, &iterations, &AContainer);
    std::uint64_t count = 1;
    // A missing count stays 1; a negative or oversized one makes verification fail rather than
    // being clamped.
    if (iterations != nullptr && ASN1_INTEGER_get_uint64(&count, iterations) != 1) {
        ERR_clear_error();
        return false;
    }
    const std::vector<std::uint8_t> der = DerBytes(AContainer, i2d_PKCS12);
    TView content;
    const TView expected = ViewOf(mac);
    if (!AuthSafeContent(der, content) || expected.size() != std::tuple_size_v<TGostHash::TDigest>)
        return false;
    std::vector<std::uint8_t> password = Pkcs12PasswordBytes(APassword, APasswordLength);
    std::array<std::uint8_t, 32> key;
    // ID 3 asks the PKCS#12 derivation for MAC key material; std::max turns a count of 0 into 1.
    Pkcs12KdfGost34311(password, ViewOf(salt), std::max<std::uint64_t>(count, 1), 3, key);
    const TGostHash::TDigest actual = HmacGost34311(key, content);
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(password.data(), password.size());
    // CRYPTO_memcmp takes the same time wherever the bytes differ; the lengths were already
    // checked equal above.
    return CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

}  // namespace korvel::signlib
