/*
 * Builds an OCSP CertID whose name and key hashes are GOST 34.311 under the issuer key's DSTU 4145
 * cipher table. It writes the CertID's DER by hand, then parses that DER back into OpenSSL's type.
 */
#include "signlib/GostCertificateId.h"

#include "signlib/DstuSignedObject.h"
#include "signlib/SignBytes.h"
#include "signlib/dstu/DerWriter.h"
#include "signlib/dstu/GostHash.h"

namespace korvel::signlib {

namespace {

TDer GostOctets(std::span<const std::uint8_t> AData, const TGostSbox& ASbox)
{
    const auto digest = TGostHash::Of(AData, ASbox);
    return DerOctets(digest);
}

}  // namespace

TOcspCertIdPtr GostCertificateId(X509* ACertificate, X509* AIssuer)
{
    const auto issuerKey = DstuPublicKeyOf(AIssuer);
    // OCSP's issuerKeyHash covers only the content of the key's BIT STRING, not the whole
    // SubjectPublicKeyInfo.
    const ASN1_BIT_STRING* keyBits = X509_get0_pubkey_bitstr(AIssuer);
    if (!issuerKey || keyBits == nullptr)
        return nullptr;
    const auto& sbox = issuerKey->Parameters.Sbox;
    const TBytes name = EncodeDer(static_cast<const X509_NAME*>(X509_get_subject_name(AIssuer)), i2d_X509_NAME);
    // This stays a whole DER INTEGER, tag included, because it goes into the sequence unchanged.
    const TBytes serial = EncodeDer(X509_get0_serialNumber(ACertificate), i2d_ASN1_INTEGER);
    // CertID: hashAlgorithm, issuerNameHash, issuerKeyHash (of the key's bits), serialNumber.
    const TDer id = DerSequence(
        {DerSequence({DerOid(Gost34311Oid)}), GostOctets(name, sbox),
         GostOctets({ASN1_STRING_get0_data(keyBits), static_cast<std::size_t>(ASN1_STRING_length(keyBits))}, sbox),
         serial});
    // Parsing the hand-written DER gives an ordinary OCSP_CERTID; a failed parse yields an empty
    // pointer.
    const unsigned char* in = id.data();
    return TOcspCertIdPtr(d2i_OCSP_CERTID(nullptr, &in, static_cast<long>(id.size())));
}

}  // namespace korvel::signlib
