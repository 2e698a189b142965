#pragma once

// PKCS#12 containers with a DSTU 4145 key, which OpenSSL's own parser cannot turn into a key:
// their bags walked one by one.

#include "signlib/KeyMaterial.h"

#include <openssl/pkcs12.h>

#include <optional>

namespace korvel::signlib {

// The key and the certificates when the container holds a DSTU 4145 key that the password opens;
// empty otherwise (another key type, a wrong password, a broken container).
std::optional<TKeyMaterial> ReadDstuPkcs12(PKCS12& AContainer, const char* APassword, int APasswordLength);

}  // namespace korvel::signlib
