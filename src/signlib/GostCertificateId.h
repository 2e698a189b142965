#pragma once

// The OCSP certificate ID with GOST 34.311 hashes, which responders of DSTU 4145 authorities may
// expect instead of SHA-1 ones.

#include "signlib/OpenSslPtr.h"

#include <openssl/ocsp.h>

namespace korvel::signlib {

// The ID of ACertificate: the GOST 34.311 hashes (the issuer key's cipher table) of AIssuer's name
// and public key, and the serial number. Empty when AIssuer's key is no DSTU 4145 key.
TOcspCertIdPtr GostCertificateId(X509* ACertificate, X509* AIssuer);

}  // namespace korvel::signlib
