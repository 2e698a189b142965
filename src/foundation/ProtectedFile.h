#pragma once

// Files whose content loads code or decides whom to trust are taken only when no one but root and
// the running user can change them: a member of a shared group must not run code as the service or
// as another member by editing a shared setting.

#include <sys/stat.h>

#include <optional>
#include <string>

namespace korvel {

// Owned by root or the running user, and writable by neither group nor others.
bool IsProtectedFile(const struct stat& AInfo);

// Why another user could change the file at APath (links followed) or put another in its place
// through the folder holding it, in the words of the log; nothing when no one else can.
std::optional<std::string> UnprotectedReason(const std::string& APath);

}  // namespace korvel
