#pragma once

// The authorities above a key's certificate, found among the certificates that came with the key
// and those of the certificates folder.

#include "signlib/OpenSslPtr.h"
#include "signlib/PrivateKeyContext.h"

#include <vector>

namespace korvel::signlib {

// A new reference to the certificate that issued ACertificate: one that came with the key, else
// one of the file store; empty when none did.
TX509Ptr FindIssuer(X509* ACertificate, const std::vector<TX509Ptr>& AKeyChain);

// The key certificate's issuer, its issuer and so on up to a self-issued root or the last one at
// hand; empty when not even the issuer is.
std::vector<TX509Ptr> AuthorityChain(const TPrivateKeyContext& AKey);

}  // namespace korvel::signlib
