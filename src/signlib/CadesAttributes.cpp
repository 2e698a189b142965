/*
 * Adds the signed and unsigned attributes of a CMS signer: content type, message digest, signing
 * time, a signing-certificate reference, time-stamp tokens and any DER-encoded unsigned attribute.
 * Each helper passes OpenSSL's result to Require with EU_ERROR_SIGN, so a refused attribute
 * surfaces as an exception and not as a return code.
 */
#include "signlib/CadesAttributes.h"

#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

namespace korvel::signlib {

namespace {

void RequireAttribute(bool ACondition)
{
    Require(ACondition, EU_ERROR_SIGN, "signature attribute could not be added");
}

// A DER-encoded structure as the single value of a signed attribute.
void AddSignedSequence(CMS_SignerInfo* ASigner, int ANid, const TBytes& ADer)
{
    // With V_ASN1_SEQUENCE and a byte buffer, OpenSSL stores the bytes as given, so ADer must
    // already be a complete DER SEQUENCE.
    RequireAttribute(
        CMS_signed_add1_attr_by_NID(ASigner, ANid, V_ASN1_SEQUENCE, ADer.data(), static_cast<int>(ADer.size())) == 1);
}

}  // namespace

void AddContentType(CMS_SignerInfo* ASigner)
{
    // Length -1 tells OpenSSL the value is an ASN1_OBJECT pointer, not bytes; the content type is
    // always id-data.
    RequireAttribute(CMS_signed_add1_attr_by_NID(ASigner, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                                 OBJ_nid2obj(NID_pkcs7_data), -1) == 1);
}

void AddMessageDigest(CMS_SignerInfo* ASigner, const TBytes& ASha256)
{
    RequireAttribute(CMS_signed_add1_attr_by_NID(ASigner, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, ASha256.data(),
                                                 static_cast<int>(ASha256.size())) == 1);
}

void AddSigningTime(CMS_SignerInfo* ASigner)
{
    // UTCTime until 2050, GeneralizedTime after, as X.509 and CMS want it.
    TAsn1TimePtr now(X509_gmtime_adj(nullptr, 0));
    // A null argument makes OpenSSL allocate a new time, which TAsn1TimePtr frees.
    RequireAttribute(now != nullptr);
    RequireAttribute(CMS_signed_add1_attr_by_NID(ASigner, NID_pkcs9_signingTime, now->type, now.get(), -1) == 1);
}

void EnsureSigningCertificateV2(CMS_SignerInfo* ASigner, X509* ACertificate)
{
    // An existing reference is kept, so a second call adds no duplicate attribute.
    if (CMS_signed_get_attr_by_NID(ASigner, NID_id_smime_aa_signingCertificateV2, -1) >= 0)
        return;
    // The final 1 adds the issuer and serial beside the SHA-256 hash of the certificate.
    TEssSigningCertV2Ptr reference(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), ACertificate, nullptr, 1));
    RequireAttribute(reference != nullptr);
    AddSignedSequence(ASigner, NID_id_smime_aa_signingCertificateV2,
                      EncodeDer(reference.get(), i2d_ESS_SIGNING_CERT_V2));
}

void AddContentTimeStamp(CMS_SignerInfo* ASigner, const TBytes& AToken)
{
    AddSignedSequence(ASigner, NID_id_smime_aa_ets_contentTimestamp, AToken);
}

void AddSignatureTimeStamp(CMS_SignerInfo* ASigner, const TBytes& AToken)
{
    // The signature time stamp is unsigned, since it covers the signature itself; the content time
    // stamp above is signed.
    RequireAttribute(CMS_unsigned_add1_attr_by_NID(ASigner, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                   AToken.data(), static_cast<int>(AToken.size())) == 1);
}

void AddUnsignedAttribute(CMS_SignerInfo* ASigner, const TBytes& AAttribute)
{
    const unsigned char* in = AAttribute.data();
    // d2i reads one attribute from the front; any bytes after it are ignored.
    const TX509AttributePtr attribute(d2i_X509_ATTRIBUTE(nullptr, &in, static_cast<long>(AAttribute.size())));
    RequireAttribute(attribute != nullptr && CMS_unsigned_add1_attr(ASigner, attribute.get()) == 1);
}

}  // namespace korvel::signlib
