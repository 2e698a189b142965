/*
 * Prepares and caches the DER pieces every CAdES signature of one key and certificate shares. For
 * EC and RSA keys, OpenSSL encodes the certificate, the IssuerAndSerialNumber, the algorithm
 * identifiers and the signing-certificate-v2 attribute once. DSTU keys get their parts from
 * TDstuCms instead, and any other key yields nullptr. TCadesKeyPartsCache hands the same parts to
 * every caller until the key or certificate pointer changes.
 */
#include "signlib/CadesKeyParts.h"

#include "signlib/CadesDer.h"
#include "signlib/DstuKeyObject.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <openssl/ess.h>

#include <exception>

namespace korvel::signlib {

namespace {

// 1.2.840.113549.1.9.16.2.47
const TBytes SigningCertificateV2Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F};

void RequirePart(bool ACondition)
{
    Require(ACondition, EU_ERROR_SIGN, "the signer's certificate does not encode");
}

// OpenSSL's own encodings, so that the identifiers are what its CMS encoder writes: no
// parameters for SHA-256 and ECDSA, NULL for RSA.
TBytes Algorithm(int ANid, int AParameterType)
{
    TX509AlgorPtr algorithm(X509_ALGOR_new());
    // A null parameter pointer with V_ASN1_UNDEF omits the parameters; with V_ASN1_NULL it encodes
    // an ASN.1 NULL.
    RequirePart(algorithm != nullptr && X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(ANid), AParameterType, nullptr));
    return EncodeDer(static_cast<const X509_ALGOR*>(algorithm.get()), i2d_X509_ALGOR);
}

TBytes DigestAlgorithm()
{
    TX509AlgorPtr algorithm(X509_ALGOR_new());
    RequirePart(algorithm != nullptr);
    // The SHA-256 identifier comes from OpenSSL's own digest setting, so it matches what its CMS
    // encoder writes.
    X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
    return EncodeDer(static_cast<const X509_ALGOR*>(algorithm.get()), i2d_X509_ALGOR);
}

TBytes SignerIdentifier(X509* ACertificate)
{
    const TBytes issuer = EncodeDer(static_cast<const X509_NAME*>(X509_get_issuer_name(ACertificate)), i2d_X509_NAME);
    const TBytes serial = EncodeDer(X509_get0_serialNumber(ACertificate), i2d_ASN1_INTEGER);
    TBytes identifier;
    // IssuerAndSerialNumber ::= SEQUENCE { issuer Name, serialNumber INTEGER }, built from the two
    // whole encodings.
    PutDerHeader(identifier, DerTag::Sequence, issuer.size() + serial.size());
    PutBytes(identifier, issuer);
    PutBytes(identifier, serial);
    return identifier;
}

// The certificate named by its SHA-256 hash with its issuer and serial number, as RFC 5035 has it.
TBytes SigningCertificateV2(X509* ACertificate)
{
    // The final 1 includes the issuer and serial number alongside the certificate hash.
    TEssSigningCertV2Ptr reference(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), ACertificate, nullptr, 1));
    RequirePart(reference != nullptr);
    // It is stored as a whole Attribute so that EncodeSignedAttributes can copy it verbatim into
    // the signed set.
    return DerAttribute(SigningCertificateV2Oid,
                        EncodeDer(static_cast<const ESS_SIGNING_CERT_V2*>(reference.get()), i2d_ESS_SIGNING_CERT_V2));
}

std::shared_ptr<const TCadesKeyParts> MakeDstuParts(const TDstuPrivateKey& AKey, X509* ACertificate)
{
    auto parts = std::make_shared<TCadesKeyParts>();
    const TBytes certificate = EncodeDer(static_cast<const X509*>(ACertificate), i2d_X509);
    try {
        // Only Dstu is filled in; any exception from it is raised again as EU_ERROR_SIGN with its
        // message.
        parts->Dstu = TDstuCms::SignerParts(AKey, certificate);
    } catch (const std::exception& AError) {
        Fail(EU_ERROR_SIGN, AError.what());
    }
    return parts;
}

}  // namespace

std::shared_ptr<const TCadesKeyParts> MakeCadesKeyParts(EVP_PKEY* AKey, X509* ACertificate)
{
    // A DSTU key is recognised before the base-id switch and gets its own form of parts.
    if (const TDstuPrivateKey* dstu = DstuKeyOf(AKey))
        return MakeDstuParts(*dstu, ACertificate);
    int signature = NID_undef;
    int parameters = V_ASN1_UNDEF;
    switch (EVP_PKEY_get_base_id(AKey)) {
    case EVP_PKEY_EC:
        signature = NID_ecdsa_with_SHA256;
        break;
    case EVP_PKEY_RSA:
        // The PKCS #1 v1.5 signature uses the rsaEncryption identifier with NULL parameters, as
        // OpenSSL's CMS encoder writes it.
        signature = NID_rsaEncryption;
        parameters = V_ASN1_NULL;
        break;
    default:
        // nullptr tells TCadesSigner::Sign to build the SignedData through OpenSSL's CMS encoder
        // instead.
        return nullptr;
    }
    auto parts = std::make_shared<TCadesKeyParts>();
    parts->Certificate = EncodeDer(static_cast<const X509*>(ACertificate), i2d_X509);
    parts->SignerIdentifier = SignerIdentifier(ACertificate);
    parts->DigestAlgorithm = DigestAlgorithm();
    parts->SignatureAlgorithm = Algorithm(signature, parameters);
    parts->SigningCertificateV2 = SigningCertificateV2(ACertificate);
    parts->Signing = std::make_shared<const TSigningTemplate>(AKey);
    return parts;
}

std::shared_ptr<const TCadesKeyParts> TCadesKeyPartsCache::For(EVP_PKEY* AKey, X509* ACertificate) const
{
    // The lock is held while the parts are made, so threads signing together make them only once
    // and all share the result.
    std::lock_guard lock(FMutex);
    // Parts are remade when the context holds a different key or certificate pointer; a nullptr
    // result is cached too, so an unsupported key is not tried again.
    if (!FMade || FKey != AKey || FCertificate != ACertificate) {
        FParts = MakeCadesKeyParts(AKey, ACertificate);
        FKey = AKey;
        FCertificate = ACertificate;
        FMade = true;
    }
    return FParts;
}

}  // namespace korvel::signlib
