#pragma once

// DSTU 4145 signatures on the signed objects of a public-key infrastructure, which OpenSSL does not
// check: certificates and OCSP responses, each SEQUENCE { to-be-signed, AlgorithmIdentifier,
// BIT STRING }.

#include "signlib/dstu/DstuKeyDecoder.h"

#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <span>

namespace korvel::signlib {

// The certificate's DSTU 4145 public key; empty for a key of another kind.
std::optional<TDstuPublicKey> DstuPublicKeyOf(X509* ACertificate);

// Whether the object's signature algorithm is DSTU 4145 (either byte order).
bool DstuSigned(std::span<const std::uint8_t> AObject);

// Whether the object is DSTU-signed with ASigner's key: the GOST 34.311 hash (the signer's cipher
// table) of the to-be-signed bytes as they are, the signature as the OCTET STRING-wrapped value
// the authorities write or the bare value, in the algorithm's byte order.
bool DstuSignatureVerifies(std::span<const std::uint8_t> AObject, X509* ASigner);

// Whether ACandidate issued ACertificate: OpenSSL's own check, or for a DSTU-signed certificate
// the issuer's name and a DSTU signature that verifies with the candidate's key.
bool IssuedBy(X509* ACertificate, X509* ACandidate);

}  // namespace korvel::signlib
