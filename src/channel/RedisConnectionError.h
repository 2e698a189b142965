#pragma once

#include <stdexcept>

namespace korvel {

// A failure of the connection itself (refused, lost, timed out, its TLS refused), as opposed to the
// server's refusal of a command.
class ERedisConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvel
