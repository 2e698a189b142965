#pragma once

// An exclusive lock that several processes take around a read-modify-write of one shared file. The
// file itself is replaced by rename on every write, so the lock lives on a companion file beside it
// (name + ".lock") that is never replaced. The wait is bounded: a lock held for longer (or taken by
// someone who only means harm) makes the write fail instead of hanging the caller.

#include "foundation/UniqueFd.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace korvel {

class TFileLock {
public:
    // Takes the lock of AFileName, waiting at most AWait. The companion file is made with AMode when
    // missing. Owns() tells whether the lock was taken.
    TFileLock(const std::string& AFileName, mode_t AMode,
              std::chrono::milliseconds AWait = std::chrono::milliseconds(10000));
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Owns() const { return FOwns; }

    static std::string LockFileName(const std::string& AFileName) { return AFileName + ".lock"; }

private:
    TUniqueFd FFd;
    bool FOwns = false;
};

}  // namespace korvel
