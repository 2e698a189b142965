#pragma once

// CAdES-BES with a DSTU 4145 key, and the message digest each kind of key signs.

#include "signlib/CadesSigner.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignBytes.h"
#include "signlib/ValidationAttributes.h"
#include "signlib/dstu/DstuCms.h"
#include "signlib/dstu/DstuKeyDecoder.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvel::signlib {

// GOST 34.311 under the key's cipher table for a DSTU 4145 key, SHA-256 for the others: 32 bytes
// either way.
TBytes ContentDigest(const TPrivateKeyContext& AKey, const unsigned char* AData, std::size_t ALength);

// The time-stamps a signature gets; Request asks the server for a token over a GOST 34.311 value.
// Later: whole unsigned Attributes that follow the signature time-stamp.
struct TDstuTimeStamps {
    bool Content = false;
    bool Signature = false;
    std::function<TBytes(const TBytes&)> Request;
    std::vector<TBytes> Later;
};

// The GOST 34.311 digest under the key's cipher table and its AlgorithmIdentifier, for references.
TReferenceDigest DstuReferenceDigest(const TDstuPrivateKey& AKey);

// AContent.Sha256 holds the GOST 34.311 digest here. Fails with EU_ERROR_SIGN, or as the
// time-stamp request fails.
TBytes SignDstuCades(const TDstuPrivateKey& AKey, const std::shared_ptr<const TDstuSignerParts>& AParts,
                     const TCadesContent& AContent, bool AAppendCertificate, const TDstuTimeStamps& ATimeStamps);

}  // namespace korvel::signlib
