#include "signlib/Pkcs12Bags.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/Pkcs12CostCheck.h"

#include <openssl/evp.h>

namespace korvel::signlib {

namespace {

using TPkcs8InfoPtr = TOpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

TBagsPtr BagsOf(PKCS7& ASafe, const char* APassword, int APasswordLength)
{
    const int type = OBJ_obj2nid(ASafe.type);
    if (type == NID_pkcs7_data)
        return TBagsPtr(PKCS12_unpack_p7data(&ASafe));
    if (type == NID_pkcs7_encrypted)
        return TBagsPtr(PKCS12_unpack_p7encdata(&ASafe, APassword, APasswordLength));
    return nullptr;
}

TEvpPkeyPtr KeyOrNullFromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo)
{
    if (IsDstuPrivateKeyInfo(AInfo))
        return TryDstuKeyFromPrivateKeyInfo(AInfo);
    return TEvpPkeyPtr(EVP_PKCS82PKEY(&AInfo));
}

class TBagReader {
public:
    TBagReader(const char* APassword, int APasswordLength) : FPassword(APassword), FPasswordLength(APasswordLength) {}

    // False when a bag that matters does not decode.
    bool TakeBags(const STACK_OF(PKCS12_SAFEBAG) * ABags)
    {
        RequireBagsWithinCap(ABags);
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(ABags); ++i)
            if (!TakeBag(*sk_PKCS12_SAFEBAG_value(ABags, i)))
                return false;
        return true;
    }

    TKeyMaterial Material() { return std::move(FMaterial); }

private:
    bool TakeBag(const PKCS12_SAFEBAG& ABag)
    {
        switch (PKCS12_SAFEBAG_get_nid(&ABag)) {
        case NID_pkcs8ShroudedKeyBag: {
            if (FMaterial.Key)  // the first key is the container's key, as OpenSSL's parser takes it
                return true;
            const TPkcs8InfoPtr info(PKCS12_decrypt_skey(&ABag, FPassword, FPasswordLength));
            return info && TakeKey(*info);
        }
        case NID_keyBag: {
            if (FMaterial.Key)
                return true;
            const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get0_p8inf(&ABag);
            return info != nullptr && TakeKey(*info);
        }
        case NID_certBag:
            if (PKCS12_SAFEBAG_get_bag_nid(&ABag) == NID_x509Certificate) {
                X509* certificate = PKCS12_SAFEBAG_get1_cert(&ABag);
                if (certificate == nullptr)
                    return false;
                FMaterial.Certificates.emplace_back(certificate);
            }
            return true;
        case NID_safeContentsBag:
            return TakeBags(PKCS12_SAFEBAG_get0_safes(&ABag));
        default:
            return true;
        }
    }

    bool TakeKey(const PKCS8_PRIV_KEY_INFO& AInfo)
    {
        FMaterial.Key = KeyOrNullFromPrivateKeyInfo(AInfo);
        return FMaterial.Key != nullptr;
    }

    const char* FPassword;
    int FPasswordLength;
    TKeyMaterial FMaterial;
};

}  // namespace

std::optional<TKeyMaterial> ReadPkcs12Bags(PKCS12& AContainer, const char* APassword, int APasswordLength)
{
    const TSafesPtr safes(PKCS12_unpack_authsafes(&AContainer));
    if (!safes)
        return std::nullopt;
    TBagReader reader(APassword, APasswordLength);
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        const TBagsPtr bags = BagsOf(*sk_PKCS7_value(safes.get(), i), APassword, APasswordLength);
        if (!bags || !reader.TakeBags(bags.get()))
            return std::nullopt;
    }
    return reader.Material();
}

}  // namespace korvel::signlib
