#pragma once

// The program's folders. Each base folder can be redirected by the environment, so tests and
// operators never depend on the real home:
//   machine-wide data   KORVEL_PROGRAMDATA (the Korvel folder itself), default /var/lib/korvel/
//   user's data         $XDG_CONFIG_HOME (default ~/.config) + Korvel/
//   user's documents    XDG documents folder (default ~/Documents) + Korvel/
//   executable folder   KORVEL_LOG_DIR, default the running executable's folder
//   daily log files     KORVEL_LOG_DIR, the executable's folder, or the user's state folder + Korvel/

#include <string>
#include <sys/types.h>

namespace korvel {

// What is made under the machine-wide folder is shared by the service and the users of its group,
// whichever of them makes it: folders group-writable with the set-group-ID bit (what is made inside
// stays the group's), files readable and writable by the group. Set past the umask of the process
// that makes them.
inline constexpr mode_t SharedFolderMode = 02775;
inline constexpr mode_t SharedFileMode = 0660;

enum class TSpecialFolder {
    UserAppData,    // the user's configuration folder
    Documents,      // the user's documents
    CommonAppData,  // the machine-wide data folder that holds the Korvel folder
};

// The folder's path with a trailing "/", "" when it cannot be told. Never creates anything.
std::string GetSpecialFolder(TSpecialFolder AFolderId);
// The user's folder + "Korvel/", created with all missing parents.
std::string GetAppDataFolder();
// The user's documents + "Korvel/", created only when asked.
std::string GetDocumentsFolder(bool ACreate);
// The machine-wide Korvel folder, with a trailing "/". Never created here.
std::string GetProgramDataFolder();
// Makes AFolder and its missing parents, each SharedFolderMode; a folder that exists is left as it is.
// True when AFolder is a folder afterwards.
bool MakeSharedFolders(const std::string& AFolder);
// The machine-wide Korvel folder + "Certificates", no trailing "/". Created (shared) when missing; "" when
// the base folder does not exist or the folder cannot be made. One that an earlier version made for
// its owner only is given SharedFolderMode by that owner.
std::string GetCertificatesFolder();
// The folder of the running executable (or KORVEL_LOG_DIR), with a trailing "/".
std::string GetExeFolder();
// The folder of the daily log files, with a trailing "/": KORVEL_LOG_DIR, else the executable's
// folder when this process may write there, else the user's state folder ($XDG_STATE_HOME, default
// ~/.local/state) + "Korvel/", created for the user only (0700).
std::string GetLogFolder();
// The running executable's full path.
std::string GetExePath();

}  // namespace korvel
