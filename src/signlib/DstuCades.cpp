#include "signlib/DstuCades.h"

#include "signlib/DstuKeyObject.h"
#include "signlib/SignLibrary.h"
#include "signlib/SignLibraryError.h"
#include "signlib/dstu/DstuCms.h"

#include <exception>

namespace korvel::signlib {

TBytes ContentDigest(const TPrivateKeyContext& AKey, const unsigned char* AData, std::size_t ALength)
{
    if (const TDstuPrivateKey* dstu = DstuKeyOf(AKey.Key.get())) {
        static const unsigned char NoData = 0;
        const auto digest = TGostHash::Of({AData != nullptr ? AData : &NoData, ALength}, dstu->Parameters.Sbox);
        return TBytes(digest.begin(), digest.end());
    }
    return Sha256(AData, ALength);
}

TBytes SignDstuCades(const TDstuPrivateKey& AKey, X509* ACertificate, const TCadesContent& AContent,
                     bool AAppendCertificate)
{
    Require(AContent.Sha256.size() == TGostHash::TDigest{}.size(), EU_ERROR_BAD_HASH, "not a GOST 34.311 value");
    const TBytes certificate = EncodeDer(static_cast<const X509*>(ACertificate), i2d_X509);
    try {
        TDstuCms cms(AKey, certificate);
        TGostHash::TDigest digest{};
        std::copy(AContent.Sha256.begin(), AContent.Sha256.end(), digest.begin());
        cms.Sign(digest);
        std::optional<std::span<const std::uint8_t>> content;
        if (AContent.Embedded != nullptr)
            content = std::span<const std::uint8_t>(AContent.Embedded, AContent.EmbeddedLength);
        return cms.Encode(content, AAppendCertificate);
    } catch (const std::exception& AError) {
        Fail(EU_ERROR_SIGN, AError.what());
    }
}

}  // namespace korvel::signlib
