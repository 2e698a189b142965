/*
 * Builds stamps from stat results and compares them. Two absent stamps are always equal, and two
 * present ones are equal only if device, inode, size and both nanosecond times match.
 * SettledBefore decides whether a read came late enough to trust the stamp.
 */
#include "foundation/FileStamp.h"

#include <algorithm>
#include <cerrno>

namespace korvel {
namespace {

bool SameTime(const timespec& A, const timespec& B)
{
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

std::chrono::nanoseconds SinceEpoch(const timespec& ATime)
{
    return std::chrono::seconds(ATime.tv_sec) + std::chrono::nanoseconds(ATime.tv_nsec);
}

}  // namespace

bool TFileStamp::operator==(const TFileStamp& AOther) const
{
    if (Exists != AOther.Exists)
        return false;
    return !Exists || (Device == AOther.Device && Inode == AOther.Inode && Size == AOther.Size &&
                       SameTime(Modified, AOther.Modified) && SameTime(Changed, AOther.Changed));
}

TFileStamp FileStampOf(const struct stat& AInfo)
{
    return {true, AInfo.st_dev, AInfo.st_ino, AInfo.st_size, AInfo.st_mtim, AInfo.st_ctim};
}

std::optional<TFileStamp> FileStampOf(const std::string& AFileName)
{
    struct stat info {};
    if (::stat(AFileName.c_str(), &info) == 0)
        return FileStampOf(info);
    // Absence of the file or of a path component is a valid stamp with Exists false, not a
    // failure.
    if (errno == ENOENT || errno == ENOTDIR)
        return TFileStamp{};
    return std::nullopt;
}

bool SettledBefore(const TFileStamp& AStamp, std::chrono::system_clock::time_point ARead)
{
    if (!AStamp.Exists)
        return true;
    // Uses the later of the modification and change times. For example, a change at 10.4 s and a
    // read at 11.2 s leave 0.8 s, so the stamp is not settled.
    const auto last = std::max(SinceEpoch(AStamp.Modified), SinceEpoch(AStamp.Changed));
    return ARead.time_since_epoch() - last >= std::chrono::seconds(1);
}

}  // namespace korvel
