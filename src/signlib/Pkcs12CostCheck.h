#pragma once

// The work a PKCS#12 container asks for, checked against the caps before anything is derived from
// a password (see PbeCost.h).

#include <openssl/pkcs12.h>

namespace korvel::signlib {

// The MAC's iteration count, each encrypted part's scheme and the unencrypted key bags' schemes.
// Throws EU_ERROR_BAD_KEY_FORMAT when one is above its cap.
void RequirePkcs12OuterCostWithinCap(const PKCS12& AContainer);
// The shrouded key bags among ABags, nested ones included, before any of them is decrypted; the
// bags inside an encrypted part are checked once it has been decrypted.
void RequireBagsWithinCap(const STACK_OF(PKCS12_SAFEBAG) * ABags);

}  // namespace korvel::signlib
