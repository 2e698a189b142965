/*
 * Decodes a DER PKCS#12 container and lists its private keys without a password. DecodeContainer
 * accepts the input only when a single container spans all of its bytes. ReadClearContents then
 * walks the plain data safes, where TakeBag turns certificate bags into certificate DER and key
 * bags into named key entries. ReadPkcs12KeyEntries appends the whole container to each key's
 * bytes and gives every key the same certificate list.
 */
#include "signlib/Pkcs12KeyStore.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/err.h>

#include <climits>

namespace korvel::signlib {

namespace {

TPkcs12Ptr DecodeContainer(std::string_view ABytes)
{
    // Empty input is refused before decoding is tried, and the size must fit the long that
    // d2i_PKCS12 takes.
    if (ABytes.empty() || ABytes.size() > LONG_MAX)
        return nullptr;
    const auto* begin = reinterpret_cast<const unsigned char*>(ABytes.data());
    const auto* der = begin;
    TPkcs12Ptr container(d2i_PKCS12(nullptr, &der, static_cast<long>(ABytes.size())));
    // The queue is emptied so that a failed decode leaves no OpenSSL error for later checks to
    // pick up.
    ERR_clear_error();
    // d2i moves der past the bytes it used. For example, 10 input bytes holding a 9-byte container
    // leave der - begin at 9, so the container is dropped.
    if (container && static_cast<std::size_t>(der - begin) != ABytes.size())
        container.reset();
    return container;
}

template <typename T> std::string Der(const T* AObject, int (*AEncode)(const T*, unsigned char**))
{
    unsigned char* der = nullptr;
    const int length = AEncode(AObject, &der);
    // With *der null, the encoder allocates the buffer itself. A length of zero or less is
    // reported as a memory failure.
    if (length <= 0)
        Fail(EU_ERROR_NOT_ENOUGH_MEMORY, "DER encoding");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// The key bag's DER; "" for a bag that holds no private key.
std::string KeyBagDer(const PKCS12_SAFEBAG* ABag)
{
    switch (PKCS12_SAFEBAG_get_nid(ABag)) {
    case NID_pkcs8ShroudedKeyBag:
        return Der(PKCS12_SAFEBAG_get0_pkcs8(ABag), i2d_X509_SIG);
    case NID_keyBag:
        return Der(PKCS12_SAFEBAG_get0_p8inf(ABag), i2d_PKCS8_PRIV_KEY_INFO);
    default:
        return "";
    }
}

std::string FriendlyName(const PKCS12_SAFEBAG* ABag)
{
    // The returned name is a new OpenSSL allocation, freed once it has been copied into the
    // string.
    char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(ABag));
    if (name == nullptr)
        return "";
    std::string text(name);
    OPENSSL_free(name);
    return text;
}

struct TClearContents {
    std::vector<TStoreKey> Keys;
    std::vector<std::string> Certificates;
};

void TakeBag(const PKCS12_SAFEBAG* ABag, TClearContents& AContents)
{
    if (PKCS12_SAFEBAG_get_nid(ABag) == NID_certBag) {
        // Certificate bags that hold no X.509 certificate are skipped, like any other bag that is
        // not a key bag.
        if (PKCS12_SAFEBAG_get_bag_nid(ABag) == NID_x509Certificate) {
            const TX509Ptr certificate(PKCS12_SAFEBAG_get1_cert(ABag));
            if (certificate)
                AContents.Certificates.push_back(Der(certificate.get(), i2d_X509));
        }
        return;
    }
    std::string key = KeyBagDer(ABag);
    if (key.empty())
        return;
    std::string alias = FriendlyName(ABag);
    // Without a friendly name, the alias is the key's position among the keys found so far,
    // counted from 1. The third key with no name becomes "3".
    if (alias.empty())
        alias = std::to_string(AContents.Keys.size() + 1);
    AContents.Keys.push_back({std::move(alias), std::move(key), {}});
}

// Bags in encrypted parts need the password; only the unencrypted ones are read here.
TClearContents ReadClearContents(const PKCS12& AContainer)
{
    const TSafesPtr safes(PKCS12_unpack_authsafes(&AContainer));
    if (!safes)
        Fail(EU_ERROR_JKS_FORMAT, "PKCS#12 contents do not decode");
    TClearContents contents;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        const TBagsPtr bags(PKCS12_unpack_p7data(safe));
        // A plain data safe whose bags do not decode fails the whole read; it is not skipped.
        if (!bags)
            Fail(EU_ERROR_JKS_FORMAT, "PKCS#12 contents do not decode");
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j)
            TakeBag(sk_PKCS12_SAFEBAG_value(bags.get(), j), contents);
    }
    ERR_clear_error();
    return contents;
}

}  // namespace

bool IsPkcs12Container(std::string_view ABytes)
{
    return DecodeContainer(ABytes) != nullptr;
}

std::vector<TStoreKey> ReadPkcs12KeyEntries(std::string_view ABytes)
{
    const TPkcs12Ptr container = DecodeContainer(ABytes);
    if (!container)
        Fail(EU_ERROR_JKS_FORMAT, "neither a JKS key store nor a PKCS#12 container");
    TClearContents contents = ReadClearContents(*container);
    for (TStoreKey& entry : contents.Keys) {
        // KeyBytes holds only the bag's DER at this point, so after this it is the bag DER
        // followed by the full input.
        entry.KeyBytes += ABytes;
        // Every key gets its own copy of the same list; certificates are not matched to keys.
        entry.Chain = contents.Certificates;
    }
    return std::move(contents.Keys);
}

}  // namespace korvel::signlib
