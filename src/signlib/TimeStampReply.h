#pragma once

// A time-stamp reply checked against its query straight from its DER bytes. OpenSSL's reply and
// CMS decoders decode every certificate's public key anew, and with the token's signature checked
// as CMS that happened twice per time stamp: most of a time-stamped signature's processor time.
// Here the token is read in place, its signer's public key decoded once per authority certificate
// and kept, and only the TSTInfo decoded by OpenSSL.

#include "signlib/SignBytes.h"

#include <openssl/asn1.h>

#include <optional>

namespace korvel::signlib {

// The token (a DER ContentInfo, as received) of AReply once it proved to answer the query over
// ADigest (of ADigestNid) with ANonce: status granted, TSTInfo version 1 with the same imprint and
// nonce, content type and message digest attributes matching it, and a signature that verifies with
// the token's own certificate named by issuer and serial number. Raises EU_ERROR_TSP_RESPONSE when
// such a reply fails a check. nullopt for replies in forms left to OpenSSL: BER, a signer named by
// key identifier, RSA-PSS, a digest or key OpenSSL's names do not give, or anything not read here.
std::optional<TBytes> CheckedTokenOfReply(const TBytes& AReply, const TBytes& ADigest, int ADigestNid,
                                          const ASN1_INTEGER* ANonce);

}  // namespace korvel::signlib
