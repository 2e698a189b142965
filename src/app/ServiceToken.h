#pragma once

// The companion service's token: a random value the service makes at its first start and keeps in the
// machine-wide folder, readable by the service's user and group only (the users who manage its keys). The service
// requires it of every request while AUTH is unset; its clients read it from there.

#include <string>

namespace korvel {

// The token file: the machine-wide folder + "ServiceToken".
std::string ServiceTokenFileName();

// The service's token: the one kept, or a new one written (mode 0640) when none is kept or the one kept is
// not the service's own (another owner, open to others, group-writable, malformed). Raises when it cannot be kept.
std::string EnsureServiceToken();

// The kept token as a client reads it; "" when it cannot be read.
std::string ReadServiceToken();

// The authorization every request must carry now: AUTH when it is set in config.ini (read afresh), else AToken.
std::string RequiredServiceAuthorization(const std::string& AToken);

// The authorization a client sends: AUTH when it is set, else the kept token ("" when it cannot be read).
std::string ClientServiceAuthorization();

}  // namespace korvel
