#pragma once

// Start at logon: a freedesktop autostart entry "Korvel.desktop" in the user's configuration
// folder ($XDG_CONFIG_HOME/autostart/), whose Exec line starts the executable through env with
// LaunchEnvironment, as the menu entry and the service's unit do.

#include <string>

namespace korvel {

// Whether the entry starts exactly AExePath (case significant; blanks and control characters
// around the stored value do not count), with LaunchEnvironment or, as earlier versions wrote it,
// without. False when the entry is absent, hidden or empty.
bool IsAutoRunSet(const std::string& AExePath);
// Writes the entry for AExePath, or removes it. Throws "Failed to set data for 'Korvel'" when the
// entry cannot be written or removed.
void SetAutoRun(const std::string& AExePath, bool AEnable);

// The entry's full path.
std::string AutoRunEntryFileName();
// Set for the programs wherever they are launched: libcurl loads GnuTLS (for parts of it Korvel never
// uses), which otherwise initialises itself at load, about 0.7 MB of every process's memory.
inline constexpr const char* LaunchEnvironment = "GNUTLS_NO_IMPLICIT_INIT=1";

// AExePath as an Exec value: quoted when it holds a character the launcher would split or expand,
// after "env " and LaunchEnvironment.
std::string ExecValueOf(const std::string& AExePath);

}  // namespace korvel
