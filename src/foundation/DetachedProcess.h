#pragma once

// Starts a program and lets it run on its own: the caller neither waits for it nor learns how it
// ends, and no finished child is left behind.

#include <map>
#include <string>
#include <vector>

namespace korvel {

// False when the program could not be started (missing, not executable, no process to spare).
// The program runs in a session of its own, with this process's environment changed by
// AEnvironment: a name with a value is set, a name with an empty value is removed.
bool StartDetached(const std::string& AProgram, const std::vector<std::string>& AArgs,
                   const std::map<std::string, std::string>& AEnvironment = {});

}  // namespace korvel
