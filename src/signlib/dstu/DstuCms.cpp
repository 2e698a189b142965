/*
 * Builds CMS SignedData signed with a DSTU 4145 key. SignerParts parses the certificate once for
 * its issuer and serial number and prepares the signing-certificate-v2 attribute, which several
 * signers can share. Sign gathers the signed attributes, sorts them into a SET, then hashes and
 * signs that SET and keeps both results. Encode assembles the ContentInfo from those results, so
 * Sign must come first. The signing time and extra signed attributes count only when set before
 * Sign, and the key is held by reference, so it must outlive the object.
 */
#include "signlib/dstu/DstuCms.h"

#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/DstuSignature.h"

#include <stdexcept>

namespace korvel::signlib {

namespace {

using TBytesView = std::span<const std::uint8_t>;

// 1.2.840.113549.1.7.1 and .2; 1.2.840.113549.1.9.3, .4, .5; 1.2.840.113549.1.9.16.2.47.
const TDer DataOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const TDer SignedDataOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const TDer ContentTypeOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
const TDer MessageDigestOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
const TDer SigningTimeOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
const TDer SigningCertificateV2Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F};

// Only the object identifier is written; the parameters field is left out.
TDer AlgorithmIdentifier(const std::vector<std::uint8_t>& AOid)
{
    return DerSequence({DerOid(AOid)});
}

// The issuer Name and the serial number INTEGER of a certificate, whole.
bool IssuerAndSerial(TBytesView ACertificate, TBytesView& AIssuer, TBytesView& ASerial)
{
    TDerReader outer(ACertificate);
    TBytesView certificate, tbs, ignored;
    // The bytes must be exactly one SEQUENCE with nothing after it.
    if (!outer.Next(DerTag::Sequence, certificate) || !outer.AtEnd())
        return false;
    TDerReader fields(certificate);
    if (!fields.Next(DerTag::Sequence, tbs))
        return false;
    TDerReader reader(tbs);
    // The version is optional, so the result is ignored: a mismatch consumes nothing and the
    // serial comes next.
    reader.Next(DerTag::Context0, ignored);  // the version, when not v1
    std::uint8_t tag = 0;
    // The serial and issuer are taken with their headers because both are later embedded as whole
    // elements. The signature algorithm between them is skipped.
    if (!reader.PeekTag(tag) || tag != DerTag::Integer || !reader.NextRaw(ASerial) ||
        !reader.Next(DerTag::Sequence, ignored) || !reader.PeekTag(tag) || tag != DerTag::Sequence)
        return false;
    return reader.NextRaw(AIssuer);
}

}  // namespace

std::shared_ptr<const TDstuSignerParts> TDstuCms::SignerParts(const TDstuPrivateKey& AKey,
                                                              std::span<const std::uint8_t> ACertificate)
{
    auto parts = std::make_shared<TDstuSignerParts>();
    // The views filled below point into this copy, and their bytes are then copied into fields of
    // their own.
    parts->Certificate.assign(ACertificate.begin(), ACertificate.end());
    TBytesView issuer, serial;
    if (!IssuerAndSerial(parts->Certificate, issuer, serial))
        throw std::invalid_argument("the certificate does not decode");
    parts->Issuer.assign(issuer.begin(), issuer.end());
    parts->Serial.assign(serial.begin(), serial.end());
    const auto hash = TGostHash::Of(parts->Certificate, AKey.Parameters.Sbox);
    // IssuerSerial: the issuer as a directoryName [4] of GeneralNames, and the serial.
    const TDer issuerSerial = DerSequence({DerSequence({DerElement(0xA4, parts->Issuer)}), parts->Serial});
    const TDer certId = DerSequence({AlgorithmIdentifier(Gost34311Oid), DerOctets(hash), issuerSerial});
    // The attribute value is a SEQUENCE of certs, and each certId names its hash algorithm.
    parts->SigningCertificateV2 = Attribute(SigningCertificateV2Oid, DerSequence({DerSequence({certId})}));
    return parts;
}

TDstuCms::TDstuCms(const TDstuPrivateKey& AKey, std::span<const std::uint8_t> ACertificate)
    : TDstuCms(AKey, SignerParts(AKey, ACertificate))
{
}

// The signing time defaults to the time of construction, and SetSigningTime overrides it when
// called before Sign.
TDstuCms::TDstuCms(const TDstuPrivateKey& AKey, std::shared_ptr<const TDstuSignerParts> AParts)
    : FKey(AKey), FParts(std::move(AParts)), FSigningTime(std::time(nullptr))
{
}

TGostHash::TDigest TDstuCms::Hash(std::span<const std::uint8_t> AData) const
{
    return TGostHash::Of(AData, FKey.Parameters.Sbox);
}

TDer TDstuCms::Attribute(std::span<const std::uint8_t> AType, std::span<const std::uint8_t> AValue)
{
    // Exactly one value goes inside the SET, and AValue must already be a whole DER element.
    return DerSequence({DerOid(AType), DerElement(0x31, AValue)});
}

void TDstuCms::Sign(const TGostHash::TDigest& AMessageDigest)
{
    std::vector<TDer> attributes = {
        Attribute(ContentTypeOid, DerOid(DataOid)),
        Attribute(SigningTimeOid, DerTime(FSigningTime)),
        Attribute(MessageDigestOid, DerOctets(AMessageDigest)),
        FParts->SigningCertificateV2,
    };
    // Caller attributes join the four fixed ones before sorting, so the order in which they were
    // added does not matter.
    attributes.insert(attributes.end(), FExtraSigned.begin(), FExtraSigned.end());
    FSignedAttributes = DerSetOf(0x31, std::move(attributes));
    const auto& domain = FKey.Parameters.Domain;
    // The hash covers the SET as encoded with tag 0x31, not the [0] form that Encode writes.
    const TDstuSignature signature = DstuSign(domain, FKey.Key, Hash(FSignedAttributes));
    // The encoded signature is kept as an OCTET STRING, and Encode wraps it again as the
    // SignerInfo's signature value.
    FSignature = DerOctets(EncodeDstuSignature(domain, signature, true));
}

TDer TDstuCms::Encode(std::optional<std::span<const std::uint8_t>> AContent, bool AIncludeCertificate) const
{
    if (FSignature.empty())
        throw std::logic_error("encoded before it was signed");
    // The signed attributes go in under [0] IMPLICIT: the same content, another tag.
    TDer signedAttributes = FSignedAttributes;
    // Only the tag byte changes; the length and content are the ones that were signed.
    signedAttributes[0] = 0xA0;
    TDer unsignedAttributes;
    if (!FUnsigned.empty())
        unsignedAttributes = DerSetOf(0xA1, FUnsigned);
    // Version 1, with issuer and serial as the signer identifier.
    const TDer signerInfo = DerSequence(
        {DerSmallInteger(1), DerSequence({FParts->Issuer, FParts->Serial}), AlgorithmIdentifier(Gost34311Oid),
         signedAttributes, AlgorithmIdentifier(DstuLittleEndianOid), DerOctets(FSignature), unsignedAttributes});
    // Given content is carried under [0] as an OCTET STRING; without content the signature is
    // detached.
    TDer encapsulated = AContent ? DerSequence({DerOid(DataOid), DerElement(0xA0, DerOctets(*AContent))})
                                 : DerSequence({DerOid(DataOid)});
    // The single certificate under [0], or nothing.
    const TDer certificates = AIncludeCertificate ? DerElement(0xA0, FParts->Certificate) : TDer{};
    const TDer signedData = DerSequence({DerSmallInteger(1), DerElement(0x31, AlgorithmIdentifier(Gost34311Oid)),
                                         encapsulated, certificates, DerElement(0x31, signerInfo)});
    return DerSequence({DerOid(SignedDataOid), DerElement(0xA0, signedData)});
}

}  // namespace korvel::signlib
