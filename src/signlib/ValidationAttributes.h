#pragma once

// The unsigned attributes of CAdES-C and CAdES-X Long: complete-certificate-references and
// complete-revocation-references, and for X Long certificate-values and revocation-values, as
// ETSI's electronic signature formats define them.

#include "signlib/OpenSslPtr.h"
#include "signlib/SignBytes.h"

#include <functional>
#include <span>
#include <vector>

namespace korvel::signlib {

// What the signer's certificate was validated with.
struct TValidationData {
    std::vector<TX509Ptr> Authorities;       // from the issuer up to the root
    TBytes StatusResponse;                   // the BasicOCSPResponse that found the certificate good
    std::vector<TBytes> AuthorityResponses;  // those that found each authority good; empty for the root
};

// The digest the references are made with: the key's kind's.
struct TReferenceDigest {
    TBytes Algorithm;  // its AlgorithmIdentifier, DER
    std::function<TBytes(std::span<const unsigned char>)> Of;
};

// Whole DER Attributes in the order they go in: the two references, then with AWithValues the two
// values. Fails with EU_ERROR_SIGN when a certificate or the status response does not encode.
std::vector<TBytes> ValidationAttributes(const TValidationData& AData, const TReferenceDigest& ADigest,
                                         bool AWithValues);

}  // namespace korvel::signlib
