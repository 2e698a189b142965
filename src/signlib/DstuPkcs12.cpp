/*
 * Reads a PKCS#12 container holding a DSTU 4145 key by unpacking each authenticated safe into bags
 * and taking keys and X.509 certificates from them. ReadDstuPkcs12 walks the safes in order.
 * BagsOf opens plain or password-encrypted safes, and TakeBag fills one shared TKeyMaterial, so a
 * later key bag replaces an earlier key. Any failure stops the walk and the result is empty.
 */
#include "signlib/DstuPkcs12.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/OpenSslPtr.h"

#include <openssl/err.h>

namespace korvel::signlib {

namespace {

using TPkcs8InfoPtr = TOpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// Safe types other than data and encrypted data give null, which ends the walk.
TBagsPtr BagsOf(PKCS7& ASafe, const char* APassword, int APasswordLength)
{
    const int type = OBJ_obj2nid(ASafe.type);
    if (type == NID_pkcs7_data)
        return TBagsPtr(PKCS12_unpack_p7data(&ASafe));
    if (type == NID_pkcs7_encrypted)
        return TBagsPtr(PKCS12_unpack_p7encdata(&ASafe, APassword, APasswordLength));
    return nullptr;
}

// Keeps the bag's key or certificate; false when a key bag does not decode.
bool TakeBag(const PKCS12_SAFEBAG& ABag, const char* APassword, int APasswordLength, TKeyMaterial& AMaterial)
{
    switch (PKCS12_SAFEBAG_get_nid(&ABag)) {
    case NID_pkcs8ShroudedKeyBag: {
        // A wrong password shows up either as a null info or as key bytes that do not decode.
        const TPkcs8InfoPtr info(PKCS12_decrypt_skey(&ABag, APassword, APasswordLength));
        // A key of another algorithm fails this bag, and with it the whole read.
        if (!info || !IsDstuPrivateKeyInfo(*info))
            return false;
        AMaterial.Key = TryDstuKeyFromPrivateKeyInfo(*info);
        return AMaterial.Key != nullptr;
    }
    case NID_keyBag: {
        const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get0_p8inf(&ABag);
        if (info == nullptr || !IsDstuPrivateKeyInfo(*info))
            return false;
        AMaterial.Key = TryDstuKeyFromPrivateKeyInfo(*info);
        return AMaterial.Key != nullptr;
    }
    case NID_certBag:
        // Certificates of other kinds, or ones that cannot be extracted, are skipped without
        // failing.
        if (PKCS12_SAFEBAG_get_bag_nid(&ABag) == NID_x509Certificate)
            if (X509* certificate = PKCS12_SAFEBAG_get1_cert(&ABag))
                AMaterial.Certificates.emplace_back(certificate);
        return true;
    // Bags of any other type are ignored.
    default:
        return true;
    }
}

}  // namespace

std::optional<TKeyMaterial> ReadDstuPkcs12(PKCS12& AContainer, const char* APassword, int APasswordLength)
{
    const TSafesPtr safes(PKCS12_unpack_authsafes(&AContainer));
    TKeyMaterial material;
    bool ok = safes != nullptr;
    // The ok flag stops both loops at the first failure.
    for (int i = 0; ok && i < sk_PKCS7_num(safes.get()); ++i) {
        const TBagsPtr bags = BagsOf(*sk_PKCS7_value(safes.get(), i), APassword, APasswordLength);
        ok = bags != nullptr;
        for (int j = 0; ok && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j)
            ok = TakeBag(*sk_PKCS12_SAFEBAG_value(bags.get(), j), APassword, APasswordLength, material);
    }
    // Drops OpenSSL errors left by failed unpacking or decryption.
    ERR_clear_error();
    // A container that has no key bag also yields empty.
    if (!ok || !material.Key)
        return std::nullopt;
    return material;
}

}  // namespace korvel::signlib
