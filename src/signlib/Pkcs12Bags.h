#pragma once

// PKCS#12 containers read bag by bag: each encrypted part is decrypted once, each key bag's cost is
// checked before it is decrypted, and a DSTU 4145 key, of which OpenSSL's own parser makes no key,
// is read like the others.

#include "signlib/KeyMaterial.h"

#include <openssl/pkcs12.h>

#include <optional>

namespace korvel::signlib {

// The container's private keys (the first as Key, none when it holds no key bag; further ones as
// OtherKeys when they open) and all its certificates, read
// with APassword; the integrity check (MAC) is the caller's. Empty when a part does not decrypt or
// decode (a wrong password, an unknown algorithm: OpenSSL's error queue tells which); raises when a
// key bag asks for more work than the cap allows.
std::optional<TKeyMaterial> ReadPkcs12Bags(PKCS12& AContainer, const char* APassword, int APasswordLength);

}  // namespace korvel::signlib
