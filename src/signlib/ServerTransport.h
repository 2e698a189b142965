#pragma once

// The HTTP exchange with an authority's server: one query posted, one reply read.

#include "signlib/LibraryState.h"
#include "signlib/SignBytes.h"

#include <string>

namespace korvel::signlib {

// POSTs the DER query to AUrl as AContentType and returns the body of a 200 reply. HTTPS verifies
// the server against the system's trust store. Through AProxy when it is in use, otherwise
// directly. Raises AFailCode when the server cannot be reached, takes too long, answers another
// status or an oversized body.
TBytes PostServerQuery(const std::string& AUrl, const TBytes& AQuery, const char* AContentType,
                       const TServerSettings& AProxy, unsigned long AFailCode);

// A time-stamp query ("application/timestamp-query"); failures raise EU_ERROR_TSP_SERVER.
TBytes PostTimeStampQuery(const std::string& AUrl, const TBytes& AQuery, const TServerSettings& AProxy);

}  // namespace korvel::signlib
