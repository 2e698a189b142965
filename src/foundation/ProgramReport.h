#pragma once

// Runs a program briefly to hear what it says of itself (such as its version), waiting a bounded
// time: a program that hangs is killed, one that talks on and on is cut short.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The program's standard output (at most AMaxOutput bytes) when it could be started and ended with
// status 0 within ATimeout; nothing otherwise. Standard input and error are /dev/null. The
// environment is this process's, changed by AEnvironment: a name with a value is set, a name with
// an empty value is removed.
std::optional<std::string> RunForReport(const std::string& AProgram, const std::vector<std::string>& AArgs,
                                        std::chrono::milliseconds ATimeout,
                                        const std::map<std::string, std::string>& AEnvironment = {},
                                        std::size_t AMaxOutput = 4096);

}  // namespace korvel
