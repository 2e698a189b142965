#pragma once

// What tells one state of a file from another without reading it: absent, or present with its
// identity (a writer that replaces the file changes it), size and modification and change times
// (an editor may rewrite it in place). File times are coarse, so a copy read within a second of the
// file's last change may miss a later change in the same tick.

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvel {

struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const TFileStamp& AOther) const;
};

TFileStamp FileStampOf(const struct stat& AInfo);
// Nothing when the file cannot be looked at for another reason than its absence.
std::optional<TFileStamp> FileStampOf(const std::string& AFileName);

// True when ARead came at least a second after the file's last change (or the file is absent): a
// copy read then would see any later change in the stamp.
bool SettledBefore(const TFileStamp& AStamp, std::chrono::system_clock::time_point ARead);

}  // namespace korvel
