/*
 * Reads a PKCS#12 container's keys and certificates by walking its parts and bags directly.
 * ReadPkcs12Bags unpacks the authenticated safes, and BagsOf turns each safe into its bag stack,
 * decrypting GOST PBES2 parts itself and others through OpenSSL. TBagReader checks each stack's
 * key bag costs, decrypts shrouded keys, reads DSTU 4145 keys through the DSTU reader and collects
 * certificates, recursing into nested safe contents. Any part or required bag that fails ends the
 * read with no result.
 */
#include "signlib/Pkcs12Bags.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/GostPbes2.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/Pkcs12CostCheck.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <string_view>

namespace korvel::signlib {

namespace {

std::string_view PasswordView(const char* APassword, int APasswordLength)
{
    // A null password becomes an empty view, so the GOST paths treat null and empty passwords
    // alike, while OpenSSL's calls still receive them apart.
    return APassword != nullptr ? std::string_view(APassword, static_cast<std::size_t>(APasswordLength))
                                : std::string_view();
}

// An encrypted part under GOST PBES2, which OpenSSL cannot decrypt.
TBagsPtr GostEncryptedBags(const PKCS7_ENC_CONTENT& AContent, std::string_view APassword)
{
    const ASN1_OCTET_STRING* data = AContent.enc_data;
    if (data == nullptr || AContent.algorithm == nullptr)
        return nullptr;
    const TSecretText plain = DecryptGostPbes2(*AContent.algorithm,
                                               {reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                                static_cast<std::size_t>(ASN1_STRING_length(data))},
                                               APassword);
    // ASN1_item_d2i takes a long length, so a larger plaintext could not be passed whole.
    if (plain.Text().size() > LONG_MAX)
        return nullptr;
    const auto* der = reinterpret_cast<const unsigned char*>(plain.CStr());
    // The item decoder hands out its structures as ASN1_VALUE.
    TBagsPtr bags(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(
        ASN1_item_d2i(nullptr, &der, static_cast<long>(plain.Text().size()), ASN1_ITEM_rptr(PKCS12_SAFEBAGS))));
    ERR_clear_error();
    return bags;
}

TBagsPtr BagsOf(PKCS7& ASafe, const char* APassword, int APasswordLength)
{
    const int type = OBJ_obj2nid(ASafe.type);
    if (type == NID_pkcs7_data)
        return TBagsPtr(PKCS12_unpack_p7data(&ASafe));
    // Safe types other than data and encrypted, such as enveloped data, yield nullptr, which ends
    // ReadPkcs12Bags with no result.
    if (type != NID_pkcs7_encrypted)
        return nullptr;
    const PKCS7_ENCRYPT* encrypted = ASafe.d.encrypted;
    if (encrypted != nullptr && encrypted->enc_data != nullptr && encrypted->enc_data->algorithm != nullptr &&
        IsGostPbes2(*encrypted->enc_data->algorithm))
        return GostEncryptedBags(*encrypted->enc_data, PasswordView(APassword, APasswordLength));
    return TBagsPtr(PKCS12_unpack_p7encdata(&ASafe, APassword, APasswordLength));
}

TPkcs8InfoPtr DecryptShroudedKey(const PKCS12_SAFEBAG& ABag, const char* APassword, int APasswordLength)
{
    const X509_SIG* encrypted = PKCS12_SAFEBAG_get0_pkcs8(&ABag);
    const X509_ALGOR* algorithm = nullptr;
    if (encrypted != nullptr)
        X509_SIG_get0(encrypted, &algorithm, nullptr);
    if (algorithm != nullptr && IsGostPbes2(*algorithm))
        return DecryptGostPbes2Key(*encrypted, PasswordView(APassword, APasswordLength));
    return TPkcs8InfoPtr(PKCS12_decrypt_skey(&ABag, APassword, APasswordLength));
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
        // The cost check runs on every stack handed in, including stacks just decrypted from an
        // encrypted part, before any shrouded key in it is decrypted.
        RequireBagsWithinCap(ABags);
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(ABags); ++i)
            if (!TakeBag(*sk_PKCS12_SAFEBAG_value(ABags, i)))
                return false;
        return true;
    }

    // Moves the material out, so it belongs after every stack has been taken, and only once.
    TKeyMaterial Material() { return std::move(FMaterial); }

private:
    bool TakeBag(const PKCS12_SAFEBAG& ABag)
    {
        switch (PKCS12_SAFEBAG_get_nid(&ABag)) {
        case NID_pkcs8ShroudedKeyBag: {
            const TPkcs8InfoPtr info = DecryptShroudedKey(ABag, FPassword, FPasswordLength);
            return TakeKey(info.get());
        }
        case NID_keyBag:
            return TakeKey(PKCS12_SAFEBAG_get0_p8inf(&ABag));
        case NID_certBag:
            // Certificate bags that hold something other than an X.509 certificate are skipped
            // without failing.
            if (PKCS12_SAFEBAG_get_bag_nid(&ABag) == NID_x509Certificate) {
                X509* certificate = PKCS12_SAFEBAG_get1_cert(&ABag);
                if (certificate == nullptr)
                    return false;
                FMaterial.Certificates.emplace_back(certificate);
            }
            return true;
        case NID_safeContentsBag:
            // Nested safe contents come back through TakeBags, so their costs are checked and
            // their keys fall under the same first-key rule as top-level ones.
            return TakeBags(PKCS12_SAFEBAG_get0_safes(&ABag));
        default:
            return true;
        }
    }

    // The first key is the container's key, as OpenSSL's parser takes it, and must open; further
    // ones (a key-agreement key beside the signing key) are kept when they do.
    bool TakeKey(const PKCS8_PRIV_KEY_INFO* AInfo)
    {
        // A keyBag without a PrivateKeyInfo arrives as nullptr; if it is the first key, the whole
        // read fails.
        TEvpPkeyPtr key = AInfo != nullptr ? KeyOrNullFromPrivateKeyInfo(*AInfo) : nullptr;
        if (!FMaterial.Key) {
            FMaterial.Key = std::move(key);
            return FMaterial.Key != nullptr;
        }
        if (key)
            FMaterial.OtherKeys.push_back(std::move(key));
        return true;
    }

    // The password is held as a pointer and length, not copied; the caller's buffer must outlive
    // the reader.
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
    // All parts feed one reader in order, so the first key anywhere in the container becomes Key.
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        const TBagsPtr bags = BagsOf(*sk_PKCS7_value(safes.get(), i), APassword, APasswordLength);
        if (!bags || !reader.TakeBags(bags.get()))
            return std::nullopt;
    }
    return reader.Material();
}

}  // namespace korvel::signlib
