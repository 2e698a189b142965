/*
 * Builds the DER of a CAdES SignedData by hand from key parts encoded once and the values of one
 * signature. EncodeSignedAttributes makes the SET that is signed. EncodeSignedData then computes
 * the size of every nested element bottom-up and writes the headers top-down into a buffer
 * reserved to the exact final size. Pieces that arrive already DER-encoded (signer identifier,
 * algorithm identifiers, certificate, attributes) are copied verbatim; only their enclosing
 * headers are written here.
 */
#include "signlib/CadesEncoder.h"

#include "signlib/CadesDer.h"
#include "signlib/CmsOids.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korvel::signlib {

namespace {

using TView = std::span<const unsigned char>;

// INTEGER 1: the version of the SignedData and of the SignerInfo (issuer and serial, data).
constexpr unsigned char VersionOne[] = {0x02, 0x01, 0x01};

// The signing time as UTCTime or GeneralizedTime, as X.509 and CMS want it, with its header.
TBytes EncodeTime(std::time_t ATime)
{
    std::tm utc{};
    Require(gmtime_r(&ATime, &utc) != nullptr, EU_ERROR_SIGN, "the signing time is out of range");
    const int year = utc.tm_year + 1900;
    // UTCTime carries a two-digit year, so it covers only 1950 to 2049; outside that range the
    // four-digit GeneralizedTime is used.
    const bool utcTime = year >= 1950 && year < 2050;
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%0*d%02d%02d%02d%02d%02dZ", utcTime ? 2 : 4, utcTime ? year % 100 : year,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // The text must be exactly YYMMDDhhmmssZ (13 characters) or YYYYMMDDhhmmssZ (15); a year wider
    // than four digits makes it longer and fails here.
    Require(length == (utcTime ? 13 : 15), EU_ERROR_SIGN, "the signing time is out of range");
    TBytes time;
    PutDerHeader(time, utcTime ? DerTag::UtcTime : DerTag::GeneralizedTime, static_cast<std::size_t>(length));
    PutBytes(time, {reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(length)});
    return time;
}

// DER orders a SET OF by the encodings as octet strings, a shorter one first when it is a prefix.
bool DerLess(TView ALeft, TView ARight)
{
    const std::size_t common = std::min(ALeft.size(), ARight.size());
    // memcmp is skipped when either side is empty, and the length comparison then decides the
    // order.
    const int order = common == 0 ? 0 : std::memcmp(ALeft.data(), ARight.data(), common);
    return order != 0 ? order < 0 : ALeft.size() < ARight.size();
}

void PutElement(TBytes& AOut, std::uint8_t ATag, TView AContent)
{
    PutDerHeader(AOut, ATag, AContent.size());
    PutBytes(AOut, AContent);
}

}  // namespace

TBytes EncodeSignedAttributes(const TCadesKeyParts& AParts, std::span<const unsigned char> ASha256,
                              std::time_t ASigningTime, std::span<const unsigned char> AContentTimeStamp)
{
    const TBytes time = EncodeTime(ASigningTime);
    TBytes objectData;
    PutElement(objectData, DerTag::Oid, CmsOid::Data);
    TBytes digest;
    PutElement(digest, DerTag::OctetString, ASha256);

    // Each attribute once, side by side; the SET takes them in DER order.
    TBytes scratch;
    // The 256 bytes cover the three small attributes; the certificate attribute and the token are
    // copied in whole.
    scratch.reserve(256 + AParts.SigningCertificateV2.size() + AContentTimeStamp.size());
    // Each attribute is kept as an offset and a length, not as a view, because scratch may
    // reallocate while attributes are added; the views are taken only after the last write.
    std::vector<std::pair<std::size_t, std::size_t>> bounds;
    const auto add = [&](TView AType, TView AValue) {
        const std::size_t start = scratch.size();
        PutDerAttribute(scratch, AType, AValue);
        bounds.emplace_back(start, scratch.size() - start);
    };
    add(CmsOid::ContentType, objectData);
    add(CmsOid::MessageDigest, digest);
    add(CmsOid::SigningTime, time);
    // signing-certificate-v2 is already a whole Attribute in the key parts, so it goes in as is
    // instead of through add.
    bounds.emplace_back(scratch.size(), AParts.SigningCertificateV2.size());
    PutBytes(scratch, AParts.SigningCertificateV2);
    if (!AContentTimeStamp.empty())
        add(CmsOid::ContentTimeStamp, AContentTimeStamp);

    std::vector<TView> attributes;
    for (const auto& [start, size] : bounds)
        attributes.emplace_back(scratch.data() + start, size);
    // DER needs the SET OF members sorted by their encodings, whatever order they were written in.
    std::sort(attributes.begin(), attributes.end(), DerLess);
    TBytes set;
    set.reserve(DerElementSize(scratch.size()));
    // The SET content is exactly the concatenation of all attributes, so its length is
    // scratch.size().
    PutDerHeader(set, DerTag::Set, scratch.size());
    for (const TView attribute : attributes)
        PutBytes(set, attribute);
    return set;
}

TBytes EncodeSignedData(const TCadesKeyParts& AParts, const TSignatureValues& AValues)
{
    // The signed attributes go into the SignerInfo under [0] IMPLICIT: the same content, another tag.
    Require(!AValues.SignedAttributes.empty() && AValues.SignedAttributes[0] == DerTag::Set, EU_ERROR_SIGN,
            "no signed attributes");
    // The signature time-stamp comes first, then any later attributes; together they form the
    // content of the [1] unsigned attributes.
    TBytes unsignedAttributes = AValues.SignatureTimeStamp.empty()
                                    ? TBytes{}
                                    : DerAttribute(CmsOid::SignatureTimeStamp, AValues.SignatureTimeStamp);
    for (const TBytes& attribute : AValues.LaterAttributes)
        PutBytes(unsignedAttributes, attribute);
    // Sizes are summed in the same order the SignerInfo is written below; the signer identifier,
    // the algorithms and the signed attributes already carry their own headers.
    const std::size_t signerInfoSize = sizeof VersionOne + AParts.SignerIdentifier.size() +
                                       AParts.DigestAlgorithm.size() + AValues.SignedAttributes.size() +
                                       AParts.SignatureAlgorithm.size() + DerElementSize(AValues.Signature.size()) +
                                       (unsignedAttributes.empty() ? 0 : DerElementSize(unsignedAttributes.size()));
    const std::size_t signerInfosSize = DerElementSize(signerInfoSize);

    const bool embedded = AValues.Embedded != nullptr;
    // Embedded content is an OCTET STRING wrapped in an explicit [0], hence the two levels of
    // header.
    const std::size_t contentSize = DerElementSize(AValues.EmbeddedLength);
    // sizeof CmsOid::Data is the byte length of that OID's content.
    const std::size_t encapsulatedSize =
        DerElementSize(sizeof CmsOid::Data) + (embedded ? DerElementSize(contentSize) : 0);
    // The certificates field is [0] IMPLICIT SET OF holding just the signer's certificate, so its
    // content is that certificate's DER.
    const std::size_t certificatesSize = AValues.AppendCertificate ? DerElementSize(AParts.Certificate.size()) : 0;
    const std::size_t signedDataSize = sizeof VersionOne + DerElementSize(AParts.DigestAlgorithm.size()) +
                                       DerElementSize(encapsulatedSize) + certificatesSize +
                                       DerElementSize(signerInfosSize);
    // ContentInfo is SEQUENCE { OID signedData, [0] EXPLICIT SignedData }; the inner
    // DerElementSize is the SignedData SEQUENCE and the outer one is the [0] around it.
    const std::size_t contentInfoSize =
        DerElementSize(sizeof CmsOid::SignedData) + DerElementSize(DerElementSize(signedDataSize));

    TBytes out;
    // The reserve equals the final size, so the writes below never reallocate, provided every size
    // above matches what is written.
    out.reserve(DerElementSize(contentInfoSize));
    PutDerHeader(out, DerTag::Sequence, contentInfoSize);
    PutElement(out, DerTag::Oid, CmsOid::SignedData);
    PutDerHeader(out, DerTag::Context0, DerElementSize(signedDataSize));
    PutDerHeader(out, DerTag::Sequence, signedDataSize);
    PutBytes(out, VersionOne);
    // digestAlgorithms is a SET holding the one SHA-256 AlgorithmIdentifier.
    PutElement(out, DerTag::Set, AParts.DigestAlgorithm);
    PutDerHeader(out, DerTag::Sequence, encapsulatedSize);
    PutElement(out, DerTag::Oid, CmsOid::Data);
    if (embedded) {
        PutDerHeader(out, DerTag::Context0, contentSize);
        PutElement(out, DerTag::OctetString, {AValues.Embedded, AValues.EmbeddedLength});
    }
    if (AValues.AppendCertificate)
        PutElement(out, DerTag::Context0, AParts.Certificate);
    PutDerHeader(out, DerTag::Set, signerInfosSize);
    PutDerHeader(out, DerTag::Sequence, signerInfoSize);
    PutBytes(out, VersionOne);
    PutBytes(out, AParts.SignerIdentifier);
    PutBytes(out, AParts.DigestAlgorithm);
    out.push_back(DerTag::Context0);
    PutBytes(out, AValues.SignedAttributes.subspan(1));
    PutBytes(out, AParts.SignatureAlgorithm);
    PutElement(out, DerTag::OctetString, AValues.Signature);
    if (!unsignedAttributes.empty())
        PutElement(out, DerTag::Context1, unsignedAttributes);
    return out;
}

}  // namespace korvel::signlib
