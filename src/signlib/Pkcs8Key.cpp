/*
 * Turns PKCS#8 private keys into EVP_PKEY objects. KeyFromEncryptedPrivateKeyInfo picks the
 * decryption by the algorithm: the JKS key protector, the GOST PBES2 reader, or OpenSSL's
 * PKCS8_decrypt, which it tries with each password in turn. Each path ends in
 * KeyFromPrivateKeyInfo, which sends DSTU 4145 keys to their own decoder and all other keys to
 * EVP_PKCS82PKEY. Failures become a bad password, an unknown format or a damaged key.
 */
#include "signlib/Pkcs8Key.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/GostPbes2.h"
#include "signlib/OpenSslErrors.h"
#include "signlib/PbeCost.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/SunKeyProtector.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>

namespace korvel::signlib {

namespace {

using TAsn1ObjectPtr = TOpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;

bool IsSunKeyProtector(const X509_ALGOR* AAlgorithm)
{
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, AAlgorithm);
    // With the second argument 1, only the dotted numeric form is accepted. If the constant fails
    // to parse, the result counts as no match.
    const TAsn1ObjectPtr sun(OBJ_txt2obj(SunKeyProtectorOid, 1));
    return algorithm != nullptr && sun && OBJ_cmp(algorithm, sun.get()) == 0;
}

TEvpPkeyPtr KeyFromSunProtectedKey(const ASN1_OCTET_STRING* AData, const TKeyPasswords& APasswords)
{
    // The octet string's content is viewed in place, not copied.
    const std::string_view protectedKey(reinterpret_cast<const char*>(ASN1_STRING_get0_data(AData)),
                                        static_cast<std::size_t>(ASN1_STRING_length(AData)));
    // The protector gets the whole password list, and its output is read as PrivateKeyInfo DER.
    const TSecretText plain = UnprotectSunKey(protectedKey, APasswords);
    return KeyFromPrivateKeyInfoDer(plain.Text());
}

// One password: the key, or nothing when the password does not open it. A wrong password may
// pass the padding check by chance, but then gives bytes that are no PrivateKeyInfo; once they are
// one, the password was right and a key inside that does not decode is damaged.
TEvpPkeyPtr TryDecrypt(const X509_SIG& AEncrypted, const TSecretText& APassword)
{
    const TPkcs8InfoPtr info(PKCS8_decrypt(&AEncrypted, APassword.CStr(), APassword.Length()));
    if (!info)
        return nullptr;
    return KeyFromPrivateKeyInfo(*info);
}

TEvpPkeyPtr KeyFromGostProtectedKey(const X509_SIG& AEncrypted, const TKeyPasswords& APasswords)
{
    // The first password the GOST reader accepts wins. A PrivateKeyInfo that then fails to decode
    // throws; the next password is not tried.
    for (const TSecretText& password : APasswords)
        if (const TPkcs8InfoPtr info = DecryptGostPbes2Key(AEncrypted, password.Text()))
            return KeyFromPrivateKeyInfo(*info);
    // Unlike the OpenSSL path, every failure here counts as a wrong password; no unknown-scheme
    // case is reported.
    Fail(EU_ERROR_BAD_PASSWORD, "wrong key password");
}

}  // namespace

TEvpPkeyPtr KeyFromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo)
{
    // Starting from an empty queue lets TakeUnsupportedAlgorithmError see only the errors of this
    // conversion.
    ERR_clear_error();
    if (IsDstuPrivateKeyInfo(AInfo)) {
        TEvpPkeyPtr key = TryDstuKeyFromPrivateKeyInfo(AInfo);
        Require(key != nullptr, EU_ERROR_KEY_DAMAGED, "DSTU 4145 private key does not decode");
        return key;
    }
    TEvpPkeyPtr key(EVP_PKCS82PKEY(&AInfo));
    if (!key) {
        // An unsupported-algorithm error means a key type this build lacks; any other failure
        // counts as damage.
        if (TakeUnsupportedAlgorithmError())
            Fail(EU_ERROR_BAD_KEY_FORMAT, "unknown key type");
        Fail(EU_ERROR_KEY_DAMAGED, "private key does not decode");
    }
    return key;
}

TEvpPkeyPtr KeyFromPrivateKeyInfoDer(std::string_view ADer)
{
    // d2i takes the length as a long, so a larger buffer is refused before the cast.
    if (ADer.size() > LONG_MAX)
        Fail(EU_ERROR_KEY_DAMAGED, "private key too long");
    const auto* der = reinterpret_cast<const unsigned char*>(ADer.data());
    const TPkcs8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, static_cast<long>(ADer.size())));
    if (!info) {
        ERR_clear_error();
        Fail(EU_ERROR_KEY_DAMAGED, "private key does not decode");
    }
    return KeyFromPrivateKeyInfo(*info);
}

TEvpPkeyPtr KeyFromEncryptedPrivateKeyInfo(const X509_SIG& AEncrypted, const TKeyPasswords& APasswords)
{
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_get0(&AEncrypted, &algorithm, &data);
    if (IsSunKeyProtector(algorithm))
        return KeyFromSunProtectedKey(data, APasswords);
    // The cap is checked once, before any password is tried. Sun-protected keys have already
    // returned above, so the check never reaches them.
    RequirePbeCostWithinCap(algorithm);
    if (IsGostPbes2(*algorithm))
        return KeyFromGostProtectedKey(AEncrypted, APasswords);

    bool unsupported = false;
    for (const TSecretText& password : APasswords) {
        ERR_clear_error();
        if (TEvpPkeyPtr key = TryDecrypt(AEncrypted, password))
            return key;
        // The call comes first so that it drains each try's errors even once the flag is set. For
        // example, if the first password is wrong and the second try hits an unsupported
        // algorithm, the result is EU_ERROR_BAD_KEY_FORMAT.
        unsupported = TakeUnsupportedAlgorithmError() || unsupported;
    }
    if (unsupported)
        Fail(EU_ERROR_BAD_KEY_FORMAT, "unknown key encryption");
    Fail(EU_ERROR_BAD_PASSWORD, "wrong key password");
}

}  // namespace korvel::signlib
