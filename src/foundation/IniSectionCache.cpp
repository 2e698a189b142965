#include "foundation/IniSectionCache.h"

#include "foundation/IniFile.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace korvel {
namespace {

// What identifies one state of the file: absent, or present with these identity, size and times.
struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};
};

bool SameTime(const timespec& A, const timespec& B)
{
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

bool SameStamp(const TFileStamp& A, const TFileStamp& B)
{
    if (A.Exists != B.Exists)
        return false;
    return !A.Exists || (A.Device == B.Device && A.Inode == B.Inode && A.Size == B.Size &&
                         SameTime(A.Modified, B.Modified) && SameTime(A.Changed, B.Changed));
}

TFileStamp StampOf(const struct stat& AInfo)
{
    return {true, AInfo.st_dev, AInfo.st_ino, AInfo.st_size, AInfo.st_mtim, AInfo.st_ctim};
}

// Nothing when the file cannot be looked at for another reason than its absence: it is read again.
std::optional<TFileStamp> StampOf(const std::string& AFileName)
{
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) == 0)
        return StampOf(info);
    if (errno == ENOENT || errno == ENOTDIR)
        return TFileStamp{};
    return std::nullopt;
}

std::int64_t Nanoseconds(const timespec& ATime)
{
    return static_cast<std::int64_t>(ATime.tv_sec) * 1'000'000'000 + ATime.tv_nsec;
}

// A copy read a second after the file's last change would see any later change in the file's times.
bool SettledBefore(const TFileStamp& AStamp, const timespec& ARead)
{
    constexpr std::int64_t Second = 1'000'000'000;
    const std::int64_t last = std::max(Nanoseconds(AStamp.Modified), Nanoseconds(AStamp.Changed));
    return !AStamp.Exists || Nanoseconds(ARead) - last >= Second;
}

}  // namespace

struct TIniSectionCache::TCopy {
    std::string FileName;
    TFileStamp Stamp;
    bool Trusted = false;
    std::unordered_map<std::string, std::string> Values;  // by lower-case key; the first of a key wins
};

namespace {

// The file's text and the stamp of what was read, from one open file.
bool ReadFile(const std::string& AFileName, std::string& AText, TFileStamp& AStamp)
{
    const TUniqueFd fd(::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
        return errno == ENOENT || errno == ENOTDIR;  // absent: a state like any other
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return false;
    AStamp = StampOf(info);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        AText.append(buffer, static_cast<std::size_t>(n));
    }
}

std::shared_ptr<const TIniSectionCache::TCopy> LoadCopy(const std::string& AFileName, const std::string& ASection)
{
    auto copy = std::make_shared<TIniSectionCache::TCopy>();
    copy->FileName = AFileName;
    std::string text;
    const bool read = ReadFile(AFileName, text, copy->Stamp);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    copy->Trusted = read && SettledBefore(copy->Stamp, now);
    std::istringstream in(text);
    for (auto& [key, value] : TIniFile::ReadSection(in, ASection))
        copy->Values.try_emplace(AsciiLower(key), std::move(value));
    return copy;
}

}  // namespace

TIniSectionCache::TIniSectionCache(std::string ASection) : FSection(std::move(ASection))
{
}

TIniSectionCache::~TIniSectionCache() = default;

std::shared_ptr<const TIniSectionCache::TCopy> TIniSectionCache::Current(const std::string& AFileName)
{
    const std::optional<TFileStamp> now = StampOf(AFileName);
    std::lock_guard lock(FLock);
    if (now && FCopy && FCopy->Trusted && FCopy->FileName == AFileName && SameStamp(FCopy->Stamp, *now))
        return FCopy;
    FCopy = LoadCopy(AFileName, FSection);
    return FCopy;
}

std::optional<std::string> TIniSectionCache::Read(const std::string& AFileName, const std::string& AKey)
{
    const auto copy = Current(AFileName);
    const auto found = copy->Values.find(AsciiLower(AKey));
    if (found == copy->Values.end())
        return std::nullopt;
    return found->second;
}

}  // namespace korvel
