#pragma once

// RFC 6960 certificate status from an authority's OCSP server.

#include "signlib/LibraryState.h"

#include <openssl/x509.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace korvel::signlib {

enum class TCertificateStatus { Good, Revoked, Unknown };

struct TOcspAnswer {
    TCertificateStatus Status = TCertificateStatus::Unknown;
    std::optional<std::time_t> NextUpdate;     // when the server promises newer information
    std::vector<unsigned char> BasicResponse;  // the signed BasicOCSPResponse, byte for byte as it came
};

// Asks the server at AUrl for ACertificate's status (SHA-1 certificate ID, a fresh nonce; once more
// with the GOST 34.311 ID when a DSTU 4145 issuer's server does not know the SHA-1 one) and returns
// the answer once the reply proved to be the server's answer to this query: successful, signed by
// AIssuer or by a responder certificate AIssuer issued for OCSP signing (with DSTU 4145 too), the same nonce, this
// certificate's status, and this/next update within 5 minutes of the present.
// Raises EU_ERROR_OCSP_SERVER when the server is not reached, EU_ERROR_OCSP_RESPONSE when its reply
// is not such an answer.
TOcspAnswer AskCertificateStatus(const std::string& AUrl, X509* ACertificate, X509* AIssuer,
                                 const TServerSettings& AProxy);

// The first HTTP address of an OCSP server that ACertificate's authority information access names;
// "" when it names none.
std::string OcspUrlNamedBy(X509* ACertificate);

}  // namespace korvel::signlib
