/*
 * Picks the private key and certificate that a logged-in PKCS#11 token signs with. FindTokenKey
 * lists the token's keys and certificates through libp11. It pairs each key with a certificate,
 * first by equal object ID and then by equal public key. It returns the first pair whose
 * certificate allows signing, or else the first pair found. When listing the token's objects or
 * loading a key fails, OpenSSL's error queue is cleared and the failure is raised as
 * EU_ERROR_MEDIA through Fail.
 */
#include "signlib/TokenKeyFinder.h"

#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/SignerCertificateCheck.h"

#include <algorithm>
#include <openssl/err.h>
#include <optional>
#include <span>

namespace korvel::signlib {

namespace {

// The span points into the array libp11 fills; nothing here copies or frees it.
std::span<PKCS11_KEY> PrivateKeys(PKCS11_TOKEN& AToken)
{
    PKCS11_KEY* keys = nullptr;
    unsigned int count = 0;
    // A non-zero return is failure; the queued OpenSSL errors are cleared so they do not surface
    // in later, unrelated checks.
    if (PKCS11_enumerate_keys(&AToken, &keys, &count) != 0) {
        ERR_clear_error();
        Fail(EU_ERROR_MEDIA, "the token cannot list its keys");
    }
    return {keys, count};
}

std::span<PKCS11_CERT> Certificates(PKCS11_TOKEN& AToken)
{
    PKCS11_CERT* certificates = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(&AToken, &certificates, &count) != 0) {
        ERR_clear_error();
        Fail(EU_ERROR_MEDIA, "the token cannot list its certificates");
    }
    return {certificates, count};
}

// An empty key ID never matches, so such keys are left to the public-key comparison; std::equal
// over both ranges also requires equal lengths.
bool SameId(const PKCS11_KEY& AKey, const PKCS11_CERT& ACertificate)
{
    return AKey.id_len > 0 &&
           std::equal(AKey.id, AKey.id + AKey.id_len, ACertificate.id, ACertificate.id + ACertificate.id_len);
}

// Only a result of 1 from EVP_PKEY_eq counts as a match; any other result counts as no match, and
// whatever errors the comparison queued are dropped.
bool SamePublicKey(EVP_PKEY& AKey, const PKCS11_CERT& ACertificate)
{
    const EVP_PKEY* certificateKey = ACertificate.x509 ? X509_get0_pubkey(ACertificate.x509) : nullptr;
    const bool same = certificateKey != nullptr && EVP_PKEY_eq(certificateKey, &AKey) == 1;
    ERR_clear_error();
    return same;
}

// The ID pass covers every certificate before any public key is compared, so an ID match wins even
// when a certificate with the same public key comes earlier in the list. Entries with no decoded
// X509 are skipped in both passes.
const PKCS11_CERT* CertificateOf(const PKCS11_KEY& AKey, EVP_PKEY& AKeyObject, std::span<PKCS11_CERT> ACertificates)
{
    auto usable = [](const PKCS11_CERT& ACertificate) { return ACertificate.x509 != nullptr; };
    for (const PKCS11_CERT& certificate : ACertificates)
        if (usable(certificate) && SameId(AKey, certificate))
            return &certificate;
    for (const PKCS11_CERT& certificate : ACertificates)
        if (usable(certificate) && SamePublicKey(AKeyObject, certificate))
            return &certificate;
    return nullptr;
}

TEvpPkeyPtr KeyObject(PKCS11_KEY& AKey)
{
    // A null result aborts the whole search with EU_ERROR_MEDIA; the key is not skipped.
    TEvpPkeyPtr key(PKCS11_get_private_key(&AKey));
    if (!key) {
        ERR_clear_error();
        Fail(EU_ERROR_MEDIA, "the token's private key cannot be used");
    }
    return key;
}

}  // namespace

TTokenKey FindTokenKey(PKCS11_TOKEN& AToken)
{
    const std::span<PKCS11_KEY> keys = PrivateKeys(AToken);
    if (keys.empty())
        Fail(EU_ERROR_KEY_NOT_FOUND, "the token holds no private key");
    const std::span<PKCS11_CERT> certificates = Certificates(AToken);
    // Tokens often hold a key agreement key beside the signing key: the one whose certificate
    // allows signing wins; another paired key is kept so signing reports why it is refused.
    std::optional<TTokenKey> paired;
    for (PKCS11_KEY& key : keys) {
        TEvpPkeyPtr keyObject = KeyObject(key);
        if (const PKCS11_CERT* certificate = CertificateOf(key, *keyObject, certificates)) {
            // TX509Ptr takes over one reference, so the count is raised first and the token's
            // certificate entry keeps its own.
            X509_up_ref(certificate->x509);
            TTokenKey found{std::move(keyObject), TX509Ptr(certificate->x509)};
            if (CertificateAllowsSigning(certificate->x509))
                return found;
            // Only the first paired key is kept; later pairs whose certificates refuse signing are
            // dropped.
            if (!paired)
                paired = std::move(found);
        }
    }
    if (paired)
        return std::move(*paired);
    Fail(EU_ERROR_CERT_NOT_FOUND, "no private key of the token has its certificate on the token");
}

}  // namespace korvel::signlib
