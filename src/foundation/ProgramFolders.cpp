/*
 * Resolves the program's folders on Linux. It uses the XDG variables, HOME (or the passwd entry),
 * KORVEL_PROGRAMDATA and KORVEL_LOG_DIR, and falls back to fixed defaults such as
 * "/var/lib/korvel/". Some getters also create what they return: the app-data folder with default
 * permissions, the certificate folder with SharedFolderMode and the log folder with 0700. The last
 * two are re-chmodded when this user owns them with another mode. Failures give "" or a fallback
 * path rather than an exception.
 */
#include "foundation/ProgramFolders.h"

#include "foundation/Constants.h"
#include "foundation/TextUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr mode_t PrivateFolderMode = 0700;

std::string EnvValue(const char* AName)
{
    const char* value = std::getenv(AName);
    return value ? std::string(value) : std::string();
}

// "" stays "" so callers can still test for no folder; "/a" becomes "/a/", and "/a/" stays as it
// is.
std::string WithDelimiter(std::string APath)
{
    if (!APath.empty() && APath.back() != '/')
        APath += '/';
    return APath;
}

std::string HomeFolder()
{
    std::string home = EnvValue("HOME");
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid()))
            home = entry->pw_dir ? entry->pw_dir : "";
    }
    return home;
}

// XDG_DOCUMENTS_DIR from the environment or the user-dirs file, "$HOME" expanded.
std::string DocumentsFromUserDirs(const std::string& AHome)
{
    // The variable wins over the file. Within the file, the last XDG_DOCUMENTS_DIR line wins, and
    // quotes are stripped only when both ends have one.
    std::string value = EnvValue("XDG_DOCUMENTS_DIR");
    if (value.empty()) {
        const std::string config = GetSpecialFolder(TSpecialFolder::UserAppData);
        std::ifstream in(config + "user-dirs.dirs");
        for (std::string line; std::getline(in, line);) {
            line = Trim(line);
            const std::string prefix = "XDG_DOCUMENTS_DIR=";
            if (line.rfind(prefix, 0) == 0) {
                value = line.substr(prefix.size());
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
            }
        }
    }
    // Only a leading "$HOME" is expanded: "$HOME/Docs" with home "/home/u" gives "/home/u/Docs".
    if (value.rfind("$HOME", 0) == 0)
        value = AHome + value.substr(5);
    return value;
}

bool MakeFolders(const std::string& APath)
{
    std::error_code error;
    fs::create_directories(APath, error);
    // Success is judged by a directory being there afterwards, so an existing folder counts and
    // the create error is ignored.
    return fs::is_directory(APath, error);
}

// Makes the missing folders of APath from the top down, each given AMode past the umask. One that
// appears meanwhile (another process made it) is left as it is.
bool MakeFoldersWithMode(const std::string& APath, mode_t AMode)
{
    fs::path made;
    for (const fs::path& part : fs::path(APath).lexically_normal()) {
        made /= part;
        // The root and the empty last part left by a trailing '/' are skipped.
        if (part.empty() || part == "/")
            continue;
        // mkdir's mode is cut by the umask, so chmod then sets AMode exactly; only a folder made
        // here is changed.
        if (::mkdir(made.c_str(), AMode & 0777) == 0)
            ::chmod(made.c_str(), AMode);
    }
    std::error_code error;
    return fs::is_directory(APath, error);
}

// Gives a folder of this process's user AMode when it has another.
void SetOwnFolderMode(const std::string& APath, mode_t AMode)
{
    struct stat info {};
    // Another user's folder is left as it is.
    if (::stat(APath.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != AMode)
        ::chmod(APath.c_str(), AMode);
}

}  // namespace

std::string GetSpecialFolder(TSpecialFolder AFolderId)
{
    switch (AFolderId) {
    case TSpecialFolder::UserAppData: {
        const std::string config = EnvValue("XDG_CONFIG_HOME");
        if (!config.empty())
            return WithDelimiter(Trim(config));
        const std::string home = HomeFolder();
        return home.empty() ? std::string() : WithDelimiter(home) + ".config/";
    }
    case TSpecialFolder::Documents: {
        const std::string home = HomeFolder();
        const std::string documents = Trim(DocumentsFromUserDirs(home));
        if (!documents.empty())
            return WithDelimiter(documents);
        return home.empty() ? std::string() : WithDelimiter(home) + "Documents/";
    }
    case TSpecialFolder::CommonAppData: {
        const std::string programData = Trim(EnvValue("KORVEL_PROGRAMDATA"));
        // Goes two levels up from KORVEL_PROGRAMDATA. "/var/lib/korvel/" normalizes to itself; its
        // parent_path is "/var/lib/korvel", and that one's is "/var/lib", giving "/var/lib/".
        if (!programData.empty())
            return WithDelimiter(
                fs::path(WithDelimiter(programData)).lexically_normal().parent_path().parent_path().string());
        return "/var/lib/";
    }
    }
    return {};
}

std::string GetAppDataFolder()
{
    const std::string base = GetSpecialFolder(TSpecialFolder::UserAppData);
    if (base.empty())
        return {};
    const std::string folder = base + std::string(constants::AppName) + "/";
    // The result of MakeFolders is not checked; the path is returned either way.
    MakeFolders(folder);
    return folder;
}

std::string GetDocumentsFolder(bool ACreate)
{
    const std::string base = GetSpecialFolder(TSpecialFolder::Documents);
    if (base.empty())
        return {};
    const std::string folder = base + std::string(constants::AppName) + "/";
    if (ACreate)
        MakeFolders(folder);
    return folder;
}

std::string GetProgramDataFolder()
{
    const std::string programData = Trim(EnvValue("KORVEL_PROGRAMDATA"));
    if (!programData.empty())
        return WithDelimiter(programData);
    return "/var/lib/korvel/";
}

std::string GetCertificatesFolder()
{
    const std::string programData = GetProgramDataFolder();
    std::error_code error;
    // The same two levels up: for "/var/lib/korvel/" the base is "/var/lib". If that is not a
    // folder, nothing is made and "" is returned.
    const fs::path base = fs::path(programData).parent_path().parent_path();
    if (!fs::is_directory(base, error))
        return {};
    // Unlike the other folders, this path has no trailing '/'.
    const std::string folder = programData + "Certificates";
    if (!MakeSharedFolders(folder))
        return {};
    // Covers a folder that already existed, which MakeFoldersWithMode leaves with its old mode.
    SetOwnFolderMode(folder, SharedFolderMode);
    return folder;
}

bool MakeSharedFolders(const std::string& AFolder)
{
    return MakeFoldersWithMode(AFolder, SharedFolderMode);
}

std::string GetExePath()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string GetExeFolder()
{
    // KORVEL_LOG_DIR takes the place of the executable's folder here, as well as in GetLogFolder.
    const std::string logFolder = Trim(EnvValue("KORVEL_LOG_DIR"));
    if (!logFolder.empty())
        return WithDelimiter(logFolder);
    const std::string exe = GetExePath();
    return exe.empty() ? std::string() : WithDelimiter(fs::path(exe).parent_path().string());
}

std::string GetLogFolder()
{
    const std::string folder = GetExeFolder();
    // The executable's folder is kept when KORVEL_LOG_DIR chose it, when it is empty, or when this
    // user may write to it.
    if (!Trim(EnvValue("KORVEL_LOG_DIR")).empty() || folder.empty() || ::access(folder.c_str(), W_OK) == 0)
        return folder;
    // An installed program's folder (/usr/bin) is not the user's to write: the log would be lost.
    std::string state = Trim(EnvValue("XDG_STATE_HOME"));
    if (state.empty()) {
        const std::string home = HomeFolder();
        if (home.empty())
            return folder;
        state = WithDelimiter(home) + ".local/state";
    }
    // The log names keys, servers and requests: the user's only.
    const std::string own = WithDelimiter(state) + std::string(constants::AppName) + "/";
    // If the private folder cannot be made, the unwritable folder is returned after all.
    if (!MakeFoldersWithMode(own, PrivateFolderMode))
        return folder;
    // Tightens a folder of this user's that already existed to 0700.
    SetOwnFolderMode(own, PrivateFolderMode);
    return own;
}

}  // namespace korvel
