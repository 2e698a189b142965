#include "foundation/SingleInstance.h"

#include "foundation/ProcessInfo.h"
#include "foundation/ProgramFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace korvel {
namespace {

bool IsPlainFileName(const std::string& AName)
{
    return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos;
}

TUniqueFd OpenLockFile(const std::string& AName)
{
    const std::string folder = SingleInstanceFolder();
    if (folder.empty())
        return TUniqueFd();
    // No link is followed, should one be there all the same.
    return TUniqueFd(::open((folder + AName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

std::string FolderWithSlash(std::string AFolder)
{
    if (!AFolder.empty() && AFolder.back() != '/')
        AFolder += '/';
    return AFolder;
}

// Nobody else can create, replace or lock a file here: a real folder (not a link), ours, closed to
// group and others.
bool IsPrivateFolder(std::string AFolder)
{
    while (AFolder.size() > 1 && AFolder.back() == '/')
        AFolder.pop_back();  // with the slash, a link would be followed
    struct stat info {};
    return ::lstat(AFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// AFolder made private when missing; usable only when what is there is private.
bool MakePrivateFolder(const std::string& AFolder)
{
    if (::mkdir(AFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(AFolder);
}

std::string EnvFolder(const char* AName)
{
    const char* value = std::getenv(AName);
    return value != nullptr && value[0] == '/' ? FolderWithSlash(value) : std::string();
}

// Without a runtime folder: one of our own in the temporary folder. Another user may have taken
// that name first; then a folder in our own configuration, which nobody else can write.
std::string FallbackFolder()
{
    std::string temp = EnvFolder("TMPDIR");
    if (temp.empty())
        temp = "/tmp/";
    const std::string own = temp + "korvel-" + std::to_string(::geteuid()) + "/";
    if (MakePrivateFolder(own))
        return own;
    const std::string data = GetAppDataFolder();
    if (data.empty() || !MakePrivateFolder(data + "run/"))
        return {};
    return data + "run/";
}

}  // namespace

bool TSingleInstanceMutex::Acquire(const std::string& AName)
{
    if (!IsPlainFileName(AName))
        return false;
    std::scoped_lock guard(FLock);
    if (FHeld.contains(AName))
        return false;
    TUniqueFd file = OpenLockFile(AName);
    if (!file || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    FHeld.emplace(AName, std::move(file));
    return true;
}

bool TSingleInstanceMutex::Holds(const std::string& AName) const
{
    std::scoped_lock guard(FLock);
    return FHeld.contains(AName);
}

void TSingleInstanceMutex::Close()
{
    std::scoped_lock guard(FLock);
    FHeld.clear();
}

TSingleInstanceMutex& SingleInstanceMutex()
{
    static TSingleInstanceMutex instance;
    return instance;
}

bool CheckSingleInstance(const std::string& AName)
{
    return SingleInstanceMutex().Acquire(AName);
}

std::string SingleInstanceFolder()
{
    const std::string runtime = EnvFolder("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsPrivateFolder(runtime))
        return runtime;
    return FallbackFolder();
}

std::string SingleInstanceName(const std::string& AExePath, const std::string& AUserName)
{
    return std::filesystem::path(AExePath).stem().string() + "_" + AUserName;
}

std::string ProgramInstanceName()
{
    return SingleInstanceName(GetExePath(), GetCurrentUserName());
}

}  // namespace korvel
