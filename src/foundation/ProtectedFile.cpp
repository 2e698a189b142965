#include "foundation/ProtectedFile.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace korvel {
namespace {

bool OwnedByRootOrMe(const struct stat& AInfo)
{
    return AInfo.st_uid == 0 || AInfo.st_uid == ::geteuid();
}

// A folder others may write to lets them rename a file away and put theirs in its place, unless
// its sticky bit keeps each user to their own files.
bool IsProtectedFolder(const struct stat& AInfo)
{
    return OwnedByRootOrMe(AInfo) && ((AInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (AInfo.st_mode & S_ISVTX) != 0);
}

std::string FolderOf(const std::string& APath)
{
    const std::size_t slash = APath.rfind('/');
    return slash == 0 ? "/" : APath.substr(0, slash);
}

}  // namespace

bool IsProtectedFile(const struct stat& AInfo)
{
    return OwnedByRootOrMe(AInfo) && (AInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> UnprotectedReason(const std::string& APath)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(APath.c_str(), nullptr), &std::free);
    if (!real)
        return "файла немає або його не прочитати";
    struct stat info {};
    if (::stat(real.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return "це не звичайний файл";
    if (!IsProtectedFile(info))
        return "файл можуть змінити інші користувачі";
    if (::stat(FolderOf(real.get()).c_str(), &info) != 0 || !IsProtectedFolder(info))
        return "теку файла можуть змінити інші користувачі";
    return std::nullopt;
}

}  // namespace korvel
