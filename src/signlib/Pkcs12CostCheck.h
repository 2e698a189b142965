#pragma once

// The work a PKCS#12 container asks for, checked against the caps before anything is derived from
// a password (see PbeCost.h).

#include <openssl/pkcs12.h>

namespace korvel::signlib {

// The MAC's iteration count, each encrypted part's scheme and the unencrypted key bags' schemes.
// Throws EU_ERROR_BAD_KEY_FORMAT when one is above its cap.
void RequirePkcs12OuterCostWithinCap(const PKCS12& AContainer);
// The key bags inside the encrypted parts, which only the password shows; parts that this password
// does not decrypt are left to the parser, which fails on them as well.
void RequirePkcs12InnerCostWithinCap(const PKCS12& AContainer, const char* APassword, int ALength);

}  // namespace korvel::signlib
