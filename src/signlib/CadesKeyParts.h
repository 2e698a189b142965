#pragma once

// What every CAdES signature of one key shares, encoded once: the certificate, the signer
// identifier, the signing-certificate-v2 attribute (the certificate's hash) and the algorithm
// identifiers. Made for P-256 and other EC keys, for RSA keys (PKCS #1 v1.5) and, in their own
// form, for DSTU 4145 keys; other keys have none and are signed through OpenSSL's CMS encoder.

#include "signlib/SignBytes.h"
#include "signlib/SigningTemplate.h"
#include "signlib/dstu/DstuCms.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace korvel::signlib {

struct TCadesKeyParts {
    // EC and RSA keys
    TBytes Certificate;           // its DER
    TBytes SignerIdentifier;      // IssuerAndSerialNumber
    TBytes DigestAlgorithm;       // AlgorithmIdentifier of SHA-256
    TBytes SignatureAlgorithm;    // AlgorithmIdentifier of the signature
    TBytes SigningCertificateV2;  // the whole Attribute
    std::shared_ptr<const TSigningTemplate> Signing;
    // DSTU 4145 keys, whose SignedData has its own encoder
    std::shared_ptr<const TDstuSignerParts> Dstu;
};

// The parts for AKey and ACertificate; empty for a key of another kind. Fails with EU_ERROR_SIGN
// when the certificate does not encode or decode.
std::shared_ptr<const TCadesKeyParts> MakeCadesKeyParts(EVP_PKEY* AKey, X509* ACertificate);

// A key context's parts, made at its first signature and shared by the threads signing with it.
class TCadesKeyPartsCache {
public:
    std::shared_ptr<const TCadesKeyParts> For(EVP_PKEY* AKey, X509* ACertificate) const;

private:
    mutable std::mutex FMutex;
    mutable bool FMade = false;
    // What they were made for: a context that is given another key or certificate gets new ones.
    mutable const EVP_PKEY* FKey = nullptr;
    mutable const X509* FCertificate = nullptr;
    mutable std::shared_ptr<const TCadesKeyParts> FParts;
};

}  // namespace korvel::signlib
