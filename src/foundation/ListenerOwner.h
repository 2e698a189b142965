#pragma once

// Who owns the TCP listeners that would take a connection to 127.0.0.1 on a port, as the kernel's
// socket diagnostics tell it: a client that sends a secret there first makes sure the listener is
// the one it means, not a program of another user that took the port while the right one was down.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace korvel {

// The user of every listening socket that a connection to 127.0.0.1:APort could reach (bound to that address,
// to 0.0.0.0, or to the IPv6 any or mapped address); empty when none listens. Nothing when the kernel cannot be
// asked.
std::optional<std::vector<uid_t>> LoopbackListenerOwners(int APort);

}  // namespace korvel
