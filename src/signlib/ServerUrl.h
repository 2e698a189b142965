#pragma once

// Where an authority's server (time-stamps, certificate status) is reached.

#include "signlib/LibraryState.h"

#include <string>

namespace korvel::signlib {

// The URL to post queries to: a full URL in Address is taken as it is; a host (with an optional
// path) becomes "http://host:port/path", the port left out when none is set. "" when the server is
// not in use.
std::string ServerUrl(const TServerSettings& ASettings);

}  // namespace korvel::signlib
