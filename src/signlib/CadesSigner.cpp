/*
 * Produces CAdES SignedData for a key context, choosing among three paths. DSTU keys go to
 * SignDstuCades. EC and RSA keys are assembled byte by byte from cached key parts by the encoder.
 * Any other key goes through OpenSSL's CMS API with partial signing, adding each attribute itself.
 * On every path the signed attributes are fixed before the signature is made, and the signature
 * time-stamp is requested only after it. Validation attributes for CAdES-C and X Long go last,
 * unsigned.
 */
#include "signlib/CadesSigner.h"

#include "signlib/AuthorityChain.h"
#include "signlib/CadesAttributes.h"
#include "signlib/CadesEncoder.h"
#include "signlib/CertificateStatusCheck.h"
#include "signlib/DstuCades.h"
#include "signlib/DstuKeyObject.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/ServerUrl.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/SignerCertificateCheck.h"
#include "signlib/TimeStampClient.h"
#include "signlib/dstu/DerWriter.h"

#include <ctime>

namespace korvel::signlib {

namespace {

// Attributes are ours to add, the signature is made once they are all in.
constexpr unsigned int SignerFlags = CMS_BINARY | CMS_PARTIAL | CMS_CADES | CMS_NOSMIMECAP;

void RequireSigning(bool ACondition, const char* AWhat)
{
    Require(ACondition, EU_ERROR_SIGN, AWhat);
}

TCmsPtr NewSignedData()
{
    TCmsPtr signedData(CMS_ContentInfo_new());
    // CMS_SignedData_init turns the empty ContentInfo into a SignedData before any signer is
    // added.
    RequireSigning(signedData != nullptr && CMS_SignedData_init(signedData.get()) == 1, "SignedData");
    return signedData;
}

void PlaceContent(CMS_ContentInfo* ASignedData, const TCadesContent& AContent)
{
    // Without embedded bytes the SignedData is detached, and only the hash in message-digest ties
    // it to the content.
    if (AContent.Embedded == nullptr) {
        RequireSigning(CMS_set_detached(ASignedData, 1) == 1, "detached content");
        return;
    }
    RequireSigning(CMS_set_detached(ASignedData, 0) == 1, "embedded content");
    ASN1_OCTET_STRING** content = CMS_get0_content(ASignedData);
    RequireSigning(content != nullptr, "embedded content");
    // A fresh string: the one CMS_set_detached made is marked as a placeholder for streamed content.
    ASN1_OCTET_STRING* bytes = ASN1_OCTET_STRING_new();
    RequireSigning(bytes != nullptr, "embedded content");
    // The old placeholder is freed and the new string takes its place, so the ContentInfo owns
    // exactly one content string.
    ASN1_OCTET_STRING_free(*content);
    *content = bytes;
    RequireSigning(ASN1_OCTET_STRING_set(bytes, AContent.Embedded, static_cast<int>(AContent.EmbeddedLength)) == 1,
                   "embedded content");
}

// 2.16.840.1.101.3.4.2.1, without parameters as RFC 5754 has it.
const TBytes Sha256Oid = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

TReferenceDigest Sha256ReferenceDigest()
{
    // The AlgorithmIdentifier has the OID and no parameters; the function hashes reference data
    // with SHA-256.
    return {DerSequence({DerOid(Sha256Oid)}),
            [](std::span<const unsigned char> AData) { return Sha256(AData.data(), AData.size()); }};
}

}  // namespace

TCadesSigner::TCadesSigner(const TPrivateKeyContext& AKey, const TRuntimeParameters& AParameters,
                           const TLibrarySettings& ASettings)
    : FKey(AKey), FType(SignTypeOfCode(AParameters.SignType)),
      FContentTimeStamp(AParameters.SignIncludeContentTimeStamp), FTimeStampUrl(ServerUrl(ASettings.TSP)),
      FProxy(ASettings.Proxy), FSettings(ASettings)
{
    // Never a signature without the time-stamp that was asked for.
    const bool needsTimeStamp = FContentTimeStamp || NeedsSignatureTimeStamp(FType);
    // Checked here so that a missing server fails before the key or the network is used.
    Require(!needsTimeStamp || !FTimeStampUrl.empty(), EU_ERROR_TSP_SERVER, "no time-stamp server in use");
}

TBytes TCadesSigner::Sign(const TCadesContent& AContent, bool AAppendCertificate) const
{
    // Sha256Size bytes exactly; the content is signed through this hash, never hashed here.
    Require(AContent.Sha256.size() == Sha256Size, EU_ERROR_BAD_HASH, "not a SHA-256 value");
    RequireSigningCertificate(FKey.Certificate.get());
    const auto parts = FKey.CadesParts.For(FKey.Key.get(), FKey.Certificate.get());
    // DSTU keys time-stamp with the DSTU 34.311 hash and take their validation references with
    // their own digest.
    if (const TDstuPrivateKey* dstu = DstuKeyOf(FKey.Key.get())) {
        TDstuTimeStamps timeStamps{FContentTimeStamp, NeedsSignatureTimeStamp(FType),
                                   [this](const TBytes& AValue) {
                                       return RequestTimeStampToken(FTimeStampUrl, AValue, NID_dstu34311, FProxy);
                                   },
                                   ValidationAttributesOf(DstuReferenceDigest(*dstu))};
        return SignDstuCades(*dstu, parts->Dstu, AContent, AAppendCertificate, timeStamps);
    }
    // Validation attributes are gathered before signing, so a missing or bad status answer stops
    // the call before any signature or time-stamp request.
    const std::vector<TBytes> validation = ValidationAttributesOf(Sha256ReferenceDigest());
    if (parts)
        return SignAssembled(*parts, AContent, AAppendCertificate, validation);
    // No cached parts: OpenSSL's CMS encoder with CMS_PARTIAL, so each step below runs in order
    // and the signing happens at CMS_SignerInfo_sign.
    TCmsPtr signedData = NewSignedData();
    CMS_SignerInfo* signer = AddSigner(signedData.get(), AAppendCertificate);
    AddSignedAttributes(signer, AContent.Sha256);
    // CMS_SignerInfo_sign signs the encoded signed attributes, so every signed attribute must be
    // in place before this line.
    RequireSigning(CMS_SignerInfo_sign(signer) == 1, "signature");
    if (NeedsSignatureTimeStamp(FType))
        StampSignature(signer);
    for (const TBytes& attribute : validation)
        AddUnsignedAttribute(signer, attribute);
    // The content goes in last; signing relied only on the message-digest attribute.
    PlaceContent(signedData.get(), AContent);
    return EncodeDer(static_cast<const CMS_ContentInfo*>(signedData.get()), i2d_CMS_ContentInfo);
}

TBytes TCadesSigner::SignAssembled(const TCadesKeyParts& AParts, const TCadesContent& AContent, bool AAppendCertificate,
                                   const std::vector<TBytes>& AValidation) const
{
    // The content time-stamp first: the signing time then never claims a moment before it.
    const TBytes contentToken = FContentTimeStamp ? TimeStampToken(AContent.Sha256) : TBytes{};
    // The signing time is the current clock at encoding, taken after the content token has
    // arrived.
    const TBytes attributes = EncodeSignedAttributes(AParts, AContent.Sha256, std::time(nullptr), contentToken);
    // PKCS #1 v1.5 or ECDSA with SHA-256 over the encoded signed attributes, as CMS signs them.
    const TBytes signature = AParts.Signing->Sign(attributes);
    // The signature time-stamp covers the SHA-256 of the raw signature value, the same as
    // StampSignature does on the CMS path.
    const TBytes signatureToken =
        NeedsSignatureTimeStamp(FType) ? TimeStampToken(Sha256(signature.data(), signature.size())) : TBytes{};
    // The spans point into locals that outlive EncodeSignedData, which copies them into its
    // output.
    TSignatureValues values{attributes, signature, signatureToken};
    values.Embedded = AContent.Embedded;
    values.EmbeddedLength = AContent.EmbeddedLength;
    values.AppendCertificate = AAppendCertificate;
    values.LaterAttributes = AValidation;
    return EncodeSignedData(AParts, values);
}

CMS_SignerInfo* TCadesSigner::AddSigner(CMS_ContentInfo* ASignedData, bool AAppendCertificate) const
{
    // CMS_NOCERTS keeps the signer's certificate out of the certificates field unless it is to be
    // appended.
    const unsigned int flags = SignerFlags | (AAppendCertificate ? 0 : CMS_NOCERTS);
    CMS_SignerInfo* signer = CMS_add1_signer(ASignedData, FKey.Certificate.get(), FKey.Key.get(), EVP_sha256(), flags);
    RequireSigning(signer != nullptr, "signer");
    return signer;
}

void TCadesSigner::AddSignedAttributes(CMS_SignerInfo* ASigner, const TBytes& ASha256) const
{
    AddContentType(ASigner);
    AddMessageDigest(ASigner, ASha256);
    // The content time-stamp first: the signing time then never claims a moment before it.
    const TBytes contentToken = FContentTimeStamp ? TimeStampToken(ASha256) : TBytes{};
    // Added after the content token is obtained, so its time is not earlier than the token's.
    AddSigningTime(ASigner);
    // The CMS_CADES flag can already have added this attribute in CMS_add1_signer, hence the check
    // for it.
    EnsureSigningCertificateV2(ASigner, FKey.Certificate.get());
    if (FContentTimeStamp)
        AddContentTimeStamp(ASigner, contentToken);
}

void TCadesSigner::StampSignature(CMS_SignerInfo* ASigner) const
{
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(ASigner);
    RequireSigning(signature != nullptr, "signature value");
    // Hashes the octets of the signature value that CMS_SignerInfo_sign stored.
    const TBytes signatureSha256 = Sha256(ASN1_STRING_get0_data(signature), ASN1_STRING_length(signature));
    AddSignatureTimeStamp(ASigner, TimeStampToken(signatureSha256));
}

TBytes TCadesSigner::TimeStampToken(const TBytes& ASha256) const
{
    // Non-DSTU tokens use the request's default hash for a SHA-256 value.
    return RequestTimeStampToken(FTimeStampUrl, ASha256, FProxy);
}

std::vector<TBytes> TCadesSigner::ValidationAttributesOf(const TReferenceDigest& ADigest) const
{
    // Below CAdES-C there are no unsigned attributes beyond the time-stamp.
    if (!NeedsValidationReferences(FType))
        return {};
    TValidationData data;
    // The signer's certificate must have a current good status answer, or this raises.
    data.StatusResponse = RequireGoodStatusResponse(FKey, FSettings);
    data.Authorities = AuthorityChain(FKey);
    Require(!data.Authorities.empty(), EU_ERROR_CERT_NOT_FOUND, "the issuer's certificate is not at hand");
    data.AuthorityResponses = RequireAuthorityStatusResponses(data.Authorities, FSettings);
    // NeedsValidationValues adds the certificates and answers themselves for X Long; otherwise
    // only references to them are added.
    return ValidationAttributes(data, ADigest, NeedsValidationValues(FType));
}

}  // namespace korvel::signlib
