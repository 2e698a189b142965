#pragma once

// PKCS#12 containers read as key stores: Java's keytool writes them by default, also into files
// named .jks. The private keys are listed by their friendly names without the password, from the
// parts of the container that are not encrypted (where keytool and OpenSSL put the key bags).

#include "signlib/KeyStoreKeys.h"

#include <string_view>
#include <vector>

namespace korvel::signlib {

bool IsPkcs12Container(std::string_view ABytes);
// Aliases are the friendly names, or the key's position from 1 when it has none. The key bytes are
// the key bag's DER (EncryptedPrivateKeyInfo or PrivateKeyInfo) directly followed by the whole
// container: the key reader opens the key and takes the certificates from the container with the
// same password, since keytool encrypts them. The chain holds the unencrypted certificates.
// Throws EU_ERROR_JKS_FORMAT when ABytes is no PKCS#12 container.
std::vector<TStoreKey> ReadPkcs12KeyEntries(std::string_view ABytes);

}  // namespace korvel::signlib
