/*
 * Builds CAdES validation attributes from the certificates and OCSP responses that a signer's
 * certificate was checked with. ValidationAttributes wraps each attribute body in an Attribute
 * SEQUENCE of OID and SET, and the bodies are assembled from TValidationData with the DER writer
 * helpers. Certificate references and values list the authorities in their stored order.
 * Revocation references and values put the signer's response first, then one entry per authority,
 * matched to AuthorityResponses by index. A missing or empty authority response gives an empty
 * reference and adds no bytes to the values.
 */
#include "signlib/ValidationAttributes.h"

#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DerReader.h"
#include "signlib/dstu/DerWriter.h"

namespace korvel::signlib {

namespace {

// 1.2.840.113549.1.9.16.2.21 to .24.
const TBytes CertificateRefsOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x15};
const TBytes RevocationRefsOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x16};
const TBytes CertificateValuesOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x17};
const TBytes RevocationValuesOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x18};

// The module's tags are explicit: [n] wraps the whole element.
constexpr std::uint8_t Explicit1 = 0xA1;
// 0xA4 is the constructed context tag [4]; with explicit tagging it wraps the whole encoded Name.
constexpr std::uint8_t DirectoryName = 0xA4;

// The value goes into the SET as given, so AValue must already be one complete DER element.
TBytes Attribute(const TBytes& AType, const TBytes& AValue)
{
    return DerSequence({DerOid(AType), DerElement(DerTag::Set, AValue)});
}

// OtherHash in its OtherHashAlgAndValue form: SHA-1 alone has the bare form.
TBytes OtherHash(const TReferenceDigest& ADigest, std::span<const unsigned char> AData)
{
    // ADigest.Of hashes the raw bytes; the algorithm identifier is inserted as it is and the hash
    // is wrapped as an OCTET STRING.
    return DerSequence({ADigest.Algorithm, DerOctets(ADigest.Of(AData))});
}

// OtherCertID: the certificate's hash, and its issuer (GeneralNames) and serial number.
TBytes OtherCertId(X509* ACertificate, const TReferenceDigest& ADigest)
{
    const TBytes certificate = EncodeDer(static_cast<const X509*>(ACertificate), i2d_X509);
    const TBytes issuer = EncodeDer(static_cast<const X509_NAME*>(X509_get_issuer_name(ACertificate)), i2d_X509_NAME);
    const TBytes serial = EncodeDer(X509_get0_serialNumber(ACertificate), i2d_ASN1_INTEGER);
    // IssuerSerial: the GeneralNames SEQUENCE holds one directoryName [4] element wrapping the
    // issuer Name, followed by the serial number's INTEGER.
    const TBytes issuerSerial = DerSequence({DerSequence({DerElement(DirectoryName, issuer)}), serial});
    return DerSequence({OtherHash(ADigest, certificate), issuerSerial});
}

// OcspIdentifier: the responder's id and the producedAt time, as the response has them.
TBytes OcspIdentifier(const TBytes& AResponse)
{
    // Walks BasicOCSPResponse down to tbsResponseData without decoding it, so the responder ID and
    // producedAt are kept as their exact encoded elements.
    std::span<const std::uint8_t> basic, data, responderId, producedAt, version;
    const bool outer =
        TDerReader(AResponse).Next(DerTag::Sequence, basic) && TDerReader(basic).Next(DerTag::Sequence, data);
    Require(outer, EU_ERROR_SIGN, "the status response does not decode");
    TDerReader fields(data);
    fields.Next(DerTag::Context0, version);  // present only when not v1
    std::uint8_t tag = 0;
    // ResponderID is [1] byName or [2] byKey, both constructed (0xA1, 0xA2); producedAt must
    // follow it directly as a GeneralizedTime.
    const bool read = fields.PeekTag(tag) && (tag == 0xA1 || tag == 0xA2) && fields.NextRaw(responderId) &&
                      fields.PeekTag(tag) && tag == DerTag::GeneralizedTime && fields.NextRaw(producedAt);
    Require(read, EU_ERROR_SIGN, "the status response does not decode");
    return DerSequence({responderId, producedAt});
}

TBytes CertificateRefs(const TValidationData& AData, const TReferenceDigest& ADigest)
{
    TBytes references;
    for (const auto& authority : AData.Authorities) {
        // Each authority's OtherCertID is appended, issuer first, into a single outer SEQUENCE.
        const TBytes id = OtherCertId(authority.get(), ADigest);
        references.insert(references.end(), id.begin(), id.end());
    }
    return DerElement(DerTag::Sequence, references);
}

// CrlOcspRef with ocspids [1] OcspListID naming the response by its identifier and hash; an empty
// one, as the trust anchor's may be, without a response.
TBytes OcspReference(const TBytes& AResponse, const TReferenceDigest& ADigest)
{
    // An empty response still yields an element, so the revocation references keep one entry per
    // certificate in step with the certificate references.
    if (AResponse.empty())
        return DerSequence({});
    const TBytes responseId = DerSequence({OcspIdentifier(AResponse), OtherHash(ADigest, AResponse)});
    // OcspListID is a SEQUENCE of OcspResponsesID; here it holds one entry, the identifier plus
    // hash, under the explicit [1] tag.
    return DerSequence({DerElement(Explicit1, DerSequence({DerSequence({responseId})}))});
}

TBytes AuthorityResponseAt(const TValidationData& AData, std::size_t AIndex)
{
    // An index past the end of AuthorityResponses, as for a root with no response, gives an empty
    // response instead of an out-of-range read.
    return AIndex < AData.AuthorityResponses.size() ? AData.AuthorityResponses[AIndex] : TBytes{};
}

// CompleteRevocationRefs: the signer's, then one per authority certificate in the order of the
// certificate references.
TBytes RevocationRefs(const TValidationData& AData, const TReferenceDigest& ADigest)
{
    TBytes references = OcspReference(AData.StatusResponse, ADigest);
    for (std::size_t i = 0; i < AData.Authorities.size(); ++i) {
        const TBytes reference = OcspReference(AuthorityResponseAt(AData, i), ADigest);
        references.insert(references.end(), reference.begin(), reference.end());
    }
    return DerElement(DerTag::Sequence, references);
}

TBytes CertificateValues(const TValidationData& AData)
{
    TBytes values;
    for (const auto& authority : AData.Authorities) {
        const TBytes certificate = EncodeDer(static_cast<const X509*>(authority.get()), i2d_X509);
        values.insert(values.end(), certificate.begin(), certificate.end());
    }
    return DerElement(DerTag::Sequence, values);
}

// RevocationValues with ocspVals [1] holding the signer's BasicOCSPResponse, then the authorities'.
TBytes RevocationValues(const TValidationData& AData)
{
    // Responses are concatenated as they are, and empty ones add nothing; unlike the references,
    // these values can therefore be fewer than the certificates.
    TBytes responses = AData.StatusResponse;
    for (std::size_t i = 0; i < AData.Authorities.size(); ++i) {
        const TBytes response = AuthorityResponseAt(AData, i);
        responses.insert(responses.end(), response.begin(), response.end());
    }
    return DerSequence({DerElement(Explicit1, DerElement(DerTag::Sequence, responses))});
}

}  // namespace

std::vector<TBytes> ValidationAttributes(const TValidationData& AData, const TReferenceDigest& ADigest,
                                         bool AWithValues)
{
    std::vector<TBytes> attributes;
    attributes.push_back(Attribute(CertificateRefsOid, CertificateRefs(AData, ADigest)));
    attributes.push_back(Attribute(RevocationRefsOid, RevocationRefs(AData, ADigest)));
    // Without values, the result is only the CAdES-C pair of references.
    if (AWithValues) {
        attributes.push_back(Attribute(CertificateValuesOid, CertificateValues(AData)));
        attributes.push_back(Attribute(RevocationValuesOid, RevocationValues(AData)));
    }
    return attributes;
}

}  // namespace korvel::signlib
