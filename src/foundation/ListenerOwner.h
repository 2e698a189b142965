#pragma once

// Who owns the TCP listeners that would take a connection to 127.0.0.1 on a port, and the far end of a
// connection made there, as the kernel's socket diagnostics tell it: a client that sends a secret there
// first makes sure the listener is the one it means, not a program of another user that took the port
// while the right one was down.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace korvel {

// The user of every listening socket that a connection to 127.0.0.1:APort could reach (bound to that address,
// to 0.0.0.0, or to the IPv6 any or mapped address); empty when none listens. Nothing when the kernel cannot be
// asked.
std::optional<std::vector<uid_t>> LoopbackListenerOwners(int APort);

// The user of the socket at the far end of a connection from 127.0.0.1:AClientPort to 127.0.0.1:AServerPort: the
// user of the listener that accepted it (or, for a connection it has not accepted, of the listener that would).
// Nothing when the kernel cannot be asked or knows neither.
std::optional<uid_t> LoopbackPeerOwner(int AServerPort, int AClientPort);

}  // namespace korvel
