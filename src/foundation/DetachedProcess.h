#pragma once

// Starts a program and lets it run on its own: the caller neither waits for it nor learns how it
// ends, and no finished child is left behind.

#include <string>
#include <vector>

namespace korvel {

// False when the program could not be started (missing, not executable, no process to spare).
bool StartDetached(const std::string& AProgram, const std::vector<std::string>& AArgs);

}  // namespace korvel
