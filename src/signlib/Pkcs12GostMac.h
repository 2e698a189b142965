#pragma once

// The integrity check of PKCS#12 containers whose MAC's digest is GOST 34.311: HMAC-GOST 34.311
// with the key derived as PKCS#12 derives it (RFC 7292, appendix B). OpenSSL knows neither.

#include <openssl/pkcs12.h>

namespace korvel::signlib {

bool HasGostMac(const PKCS12& AContainer);
// True when APassword (UTF-8; nullptr for no password) gives the container's MAC.
bool VerifyGostMac(const PKCS12& AContainer, const char* APassword, int APasswordLength);

}  // namespace korvel::signlib
