/*
 * Builds CAdES signatures with DSTU 4145 keys on the DSTU CMS builder, and provides the digests
 * that go with them. ContentDigest picks GOST 34.311 under the key's S-box or SHA-256, depending
 * on the key type; DstuReferenceDigest pairs the GOST digest with its algorithm identifier.
 * SignDstuCades adds an optional content time-stamp as a signed attribute before signing. It then
 * adds an optional signature time-stamp and any later attributes as unsigned ones, and encodes
 * with or without the embedded content.
 */
#include "signlib/DstuCades.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DstuCms.h"
#include "signlib/dstu/GostOids.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace korvel::signlib {

TBytes ContentDigest(const TPrivateKeyContext& AKey, const unsigned char* AData, std::size_t ALength)
{
    if (const TDstuPrivateKey* dstu = DstuKeyOf(AKey.Key.get())) {
        // A null AData is replaced by a static byte, so the span never holds a null pointer.
        static const unsigned char NoData = 0;
        const auto digest = TGostHash::Of({AData != nullptr ? AData : &NoData, ALength}, dstu->Parameters.Sbox);
        return TBytes(digest.begin(), digest.end());
    }
    return Sha256(AData, ALength);
}

namespace {

// 1.2.840.113549.1.9.16.2.20 and .14.
const TDer ContentTimeStampOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x14};
const TDer SignatureTimeStampOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0E};

// The caller has already checked that ABytes is exactly the digest size.
TGostHash::TDigest DigestOf(const TBytes& ABytes)
{
    TGostHash::TDigest digest{};
    std::copy(ABytes.begin(), ABytes.end(), digest.begin());
    return digest;
}

}  // namespace

TReferenceDigest DstuReferenceDigest(const TDstuPrivateKey& AKey)
{
    const auto sbox = AKey.Parameters.Sbox;
    // Copies the S-box out of AKey into the lambda that computes the digest.
    return {DerSequence({DerOid(Gost34311Oid)}), [sbox](std::span<const unsigned char> AData) {
                const auto digest = TGostHash::Of(AData, sbox);
                return TBytes(digest.begin(), digest.end());
            }};
}

TBytes SignDstuCades(const TDstuPrivateKey& AKey, const std::shared_ptr<const TDstuSignerParts>& AParts,
                     const TCadesContent& AContent, bool AAppendCertificate, const TDstuTimeStamps& ATimeStamps)
{
    // The field named Sha256 carries the GOST digest here, so it must be the GOST digest's size.
    Require(AContent.Sha256.size() == TGostHash::TDigest{}.size(), EU_ERROR_BAD_HASH, "not a GOST 34.311 value");
    Require(AParts != nullptr, EU_ERROR_SIGN, "no signer parts");
    // Signed attributes must be in place before Sign, which covers them. Unsigned ones come after,
    // because the signature time-stamp needs the finished signature value.
    TDstuCms cms(AKey, AParts);
    // Time-stamp failures carry their own codes out; only the signing itself is EU_ERROR_SIGN.
    if (ATimeStamps.Content)
        cms.AddSignedAttribute(TDstuCms::Attribute(ContentTimeStampOid, ATimeStamps.Request(AContent.Sha256)));
    try {
        cms.Sign(DigestOf(AContent.Sha256));
    } catch (const std::exception& AError) {
        Fail(EU_ERROR_SIGN, AError.what());
    }
    if (ATimeStamps.Signature) {
        const auto& value = cms.SignatureValue();
        // The signature time-stamp is requested over the GOST hash of the signature value bytes.
        const auto digest = cms.Hash(value);
        cms.AddUnsignedAttribute(
            TDstuCms::Attribute(SignatureTimeStampOid, ATimeStamps.Request(TBytes(digest.begin(), digest.end()))));
    }
    for (const TBytes& attribute : ATimeStamps.Later)
        cms.AddUnsignedAttribute(attribute);
    // Without embedded data, content stays empty and the encoded signature is detached.
    std::optional<std::span<const std::uint8_t>> content;
    if (AContent.Embedded != nullptr)
        content = std::span<const std::uint8_t>(AContent.Embedded, AContent.EmbeddedLength);
    return cms.Encode(content, AAppendCertificate);
}

}  // namespace korvel::signlib
