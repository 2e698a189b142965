#pragma once

// The signer certificate's status, asked of the authority's OCSP server when the library's
// settings put one in use: at every key load, and before a signature once the last good answer
// is no longer current.

#include "signlib/LibraryState.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignBytes.h"

namespace korvel::signlib {

enum class TStatusOccasion { KeyLoad, Signature };

// Raises EU_ERROR_CERT_REVOKED for a revoked certificate. A status not confirmed (unknown, the
// issuer's certificate not at hand, server not reached, reply not trusted) raises its own code when
// ASettings require the status, and is otherwise logged once per key and let pass.
void RequireCertificateStatus(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings,
                              TStatusOccasion AOccasion);

// The BasicOCSPResponse of a current good answer about the key's certificate: the one the last
// check got while it is current, else a new one. A long-term signature never goes without it:
// anything short of a good answer raises its code whatever the setting, no server in use (or
// offline mode) EU_ERROR_OCSP_SERVER.
TBytes RequireGoodStatusResponse(const TPrivateKeyContext& AKey, const TLibrarySettings& ASettings);

}  // namespace korvel::signlib
