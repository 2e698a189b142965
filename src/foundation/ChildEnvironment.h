#pragma once

// What a started program is given, made before the fork: after it only exec and _exit are safe.

#include <map>
#include <string>
#include <vector>

namespace korvel {

// This process's environment with AChanges applied: a variable set to "" is left out.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& AChanges);

// ATexts as exec takes them, ended by a null pointer; valid while ATexts lives.
std::vector<char*> NullTerminated(const std::vector<std::string>& ATexts);

}  // namespace korvel
