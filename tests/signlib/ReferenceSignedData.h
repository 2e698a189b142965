#pragma once

// A CAdES SignedData made by OpenSSL's own CMS encoder from the same inputs as a signature of the
// library, for comparing the library's hand-assembled output with it, and an outline of a DER
// encoding to compare two of them element by element.

#include <openssl/cms.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

// What the library signed, taken from its signature where it is not an input (the signing time,
// the time-stamp tokens).
struct ReferenceInputs {
    EVP_PKEY* Key = nullptr;
    X509* Certificate = nullptr;
    std::string Sha256;                   // the message digest
    std::optional<std::string> Embedded;  // the content, when it goes inside
    bool AppendCertificate = true;
    const ASN1_TYPE* SigningTime = nullptr;
    std::optional<std::string> ContentTimeStamp;    // token DER, a signed attribute
    std::optional<std::string> SignatureTimeStamp;  // token DER, an unsigned attribute
};

// The DER ContentInfo; "" when OpenSSL refused a step.
std::string ReferenceSignedData(const ReferenceInputs& inputs);

// One line per element: depth, class and tag, and a primitive element's content in hex, except
// that a primitive holding exactly ASignatureValue shows as "<signature>" (ECDSA makes a new value
// each time). Lengths are left out; a malformed encoding ends with a line "<malformed>".
std::vector<std::string> DerOutline(const std::string& der, const std::string& signatureValue);

}  // namespace korvel::test
