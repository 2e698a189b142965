#pragma once

// The signer certificate's status, asked of the authority's OCSP server when the library's
// settings put one in use: at every key load, and before a signature once the last good answer
// is no longer current.

#include "signlib/LibraryState.h"
#include "signlib/PrivateKeyContext.h"

namespace korvel::signlib {

enum class TStatusOccasion { KeyLoad, Signature };

// Raises EU_ERROR_CERT_REVOKED for a revoked certificate. A status not confirmed (unknown, the
// issuer's certificate not at hand, server not reached, reply not trusted) raises its own code when
// ASettings require the status, and is otherwise logged once per key and let pass.
void RequireCertificateStatus(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings,
                              TStatusOccasion AOccasion);

}  // namespace korvel::signlib
