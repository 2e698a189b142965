#pragma once

// CMS SignedData (CAdES-BES) with a DSTU 4145 key: digest GOST 34.311 (the key's cipher table),
// signature DSTU 4145 in the little-endian form, wrapped as an OCTET STRING as certificates carry
// it. Signed attributes: content type, signing time, message digest, signing-certificate-v2
// with the certificate's GOST 34.311 hash, and any the caller adds (a content time-stamp).

#include "signlib/dstu/DerWriter.h"
#include "signlib/dstu/DstuKeyDecoder.h"
#include "signlib/dstu/GostHash.h"

#include <memory>
#include <optional>
#include <span>

namespace korvel::signlib {

// What every signature with one key and certificate shares: the certificate, its issuer and
// serial number, and the signing-certificate-v2 attribute with its hash.
struct TDstuSignerParts {
    TDer Certificate;
    TDer Issuer;
    TDer Serial;
    TDer SigningCertificateV2;  // the whole Attribute
};

class TDstuCms {
public:
    // Fails (std::invalid_argument) when the certificate's DER does not decode.
    static std::shared_ptr<const TDstuSignerParts> SignerParts(const TDstuPrivateKey& AKey,
                                                               std::span<const std::uint8_t> ACertificate);

    // Fails (std::invalid_argument) when the certificate's DER does not decode.
    TDstuCms(const TDstuPrivateKey& AKey, std::span<const std::uint8_t> ACertificate);
    TDstuCms(const TDstuPrivateKey& AKey, std::shared_ptr<const TDstuSignerParts> AParts);

    // The GOST 34.311 hash under the key's cipher table.
    TGostHash::TDigest Hash(std::span<const std::uint8_t> AData) const;

    void SetSigningTime(std::time_t ATime) { FSigningTime = ATime; }
    // A whole DER Attribute, signed with the others.
    void AddSignedAttribute(TDer AAttribute) { FExtraSigned.push_back(std::move(AAttribute)); }

    // Signs the attributes over the message digest; the value is kept for SignatureValue().
    void Sign(const TGostHash::TDigest& AMessageDigest);
    // The raw signature value, for a signature time-stamp's imprint.
    const TDer& SignatureValue() const { return FSignature; }
    void AddUnsignedAttribute(TDer AAttribute) { FUnsigned.push_back(std::move(AAttribute)); }

    // The ContentInfo; AContent is carried when given.
    TDer Encode(std::optional<std::span<const std::uint8_t>> AContent, bool AIncludeCertificate) const;

    // An Attribute: its type and one value.
    static TDer Attribute(std::span<const std::uint8_t> AType, std::span<const std::uint8_t> AValue);

private:
    const TDstuPrivateKey& FKey;
    std::shared_ptr<const TDstuSignerParts> FParts;
    std::time_t FSigningTime = 0;
    std::vector<TDer> FExtraSigned;
    std::vector<TDer> FUnsigned;
    TDer FSignedAttributes;  // the SET, as signed
    TDer FSignature;
};

}  // namespace korvel::signlib
