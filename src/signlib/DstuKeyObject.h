#pragma once

// DSTU 4145 private keys as OpenSSL key objects, so that every container reader, the key
// registry and the key contexts hold them as they hold RSA and EC keys. OpenSSL has no DSTU
// arithmetic: the object only carries our key; pairing and signing ask for it by DstuKeyOf.

#include "signlib/OpenSslPtr.h"
#include "signlib/dstu/DstuKeyDecoder.h"

#include <openssl/x509.h>

namespace korvel::signlib {

bool IsDstuPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo);
// The key object; nullptr when the structure does not decode (a wrong password's bytes, too).
TEvpPkeyPtr TryDstuKeyFromPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO& AInfo);
// The DSTU key inside a key object; nullptr for other keys.
const TDstuPrivateKey* DstuKeyOf(const EVP_PKEY* AKey);
// The certificate holds the public key of the private key.
bool DstuCertificateMatches(const X509& ACertificate, const TDstuPrivateKey& AKey);

}  // namespace korvel::signlib
