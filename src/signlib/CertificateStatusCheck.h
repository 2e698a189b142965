#pragma once

// The signer certificate's status, asked of the authority's OCSP server when the library's
// settings put one in use: at every key load, and before a signature once the last good answer
// is no longer current.

#include "signlib/LibraryState.h"
#include "signlib/OpenSslPtr.h"
#include "signlib/PrivateKeyContext.h"
#include "signlib/SignBytes.h"

#include <vector>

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

// For each authority certificate of AAuthorities (from the key's issuer up), the BasicOCSPResponse
// of a current good answer about it from its issuer's server (the one its own certificate names,
// else the settings'), remembered as the key certificate's is; empty for a self-issued root. Raises
// as RequireGoodStatusResponse does, EU_ERROR_CERT_STATUS_UNKNOWN for an authority whose issuer is
// not at hand.
std::vector<TBytes> RequireAuthorityStatusResponses(const std::vector<TX509Ptr>& AAuthorities,
                                                    const TLibrarySettings& ASettings);

}  // namespace korvel::signlib
