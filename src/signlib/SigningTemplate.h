#pragma once

// A key's signing context for SHA-256 signatures, set up once. Setting one up looks the algorithm up
// in OpenSSL's providers and builds the key's provider side, most of the cost of a P-256 signature
// besides the arithmetic; a copy of a context set up once skips all that.

#include "signlib/OpenSslPtr.h"
#include "signlib/SignBytes.h"

#include <openssl/evp.h>

#include <mutex>

namespace korvel::signlib {

class TSigningTemplate {
public:
    // Fails with EU_ERROR_SIGN when OpenSSL cannot sign with AKey and SHA-256.
    explicit TSigningTemplate(EVP_PKEY* AKey);

    // PKCS #1 v1.5 or ECDSA with SHA-256 over AData, on a copy of the context: threads may sign at once.
    TBytes Sign(const TBytes& AData) const;

private:
    TEvpMdCtxPtr FContext;
    std::size_t FMaxSize;
    mutable std::mutex FMutex;  // copies read the context; OpenSSL does not promise that reads may overlap
};

}  // namespace korvel::signlib
