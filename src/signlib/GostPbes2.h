#pragma once

// Keys protected as the Ukrainian authorities' key files protect them: PBES2 with PBKDF2 over
// HMAC-GOST 34.311 and GOST 28147-89 in feedback mode, whose parameters carry the IV and,
// optionally, the cipher table (the signature standard's default otherwise). OpenSSL knows none of
// these algorithms.

#include "signlib/OpenSslPtr.h"
#include "signlib/SecretText.h"

#include <openssl/x509.h>

#include <string_view>

namespace korvel::signlib {

bool IsGostPbes2(const X509_ALGOR& AAlgorithm);

// The PrivateKeyInfo inside an EncryptedPrivateKeyInfo whose algorithm is IsGostPbes2; nullptr when
// APassword does not give one. Throws EU_ERROR_BAD_KEY_FORMAT for parameters it cannot use (another
// pseudo-random function, another key length, an IV that is not 8 bytes).
TPkcs8InfoPtr DecryptGostPbes2Key(const X509_SIG& AEncrypted, std::string_view APassword);

// The decrypted bytes of AData under AAlgorithm (IsGostPbes2), for the encrypted parts of a
// PKCS#12 container; throws as above.
TSecretText DecryptGostPbes2(const X509_ALGOR& AAlgorithm, std::string_view AData, std::string_view APassword);

}  // namespace korvel::signlib
