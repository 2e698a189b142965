#pragma once

#include <optional>
#include <string>

namespace korvel {

// The value of the environment variable AName, taken out for good: its bytes are overwritten where
// they are (in the environment block the process was started with, which a look at the process's
// environment shows) and the variable is unset, so neither that look nor the programs this process
// starts find it. Nothing when the variable is not set.
std::optional<std::string> TakeEnvironmentSecret(const char* AName);

}  // namespace korvel
