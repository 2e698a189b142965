/*
 * Takes an exclusive flock on the companion lock file by retrying without blocking until a
 * deadline, and releases it in the destructor only if it was taken.
 */
#include "foundation/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace korvel {
namespace {

// Read-write when it may be, read-only otherwise: flock works on either.
int OpenLockFile(const std::string& AFileName, mode_t AMode)
{
    const int fd = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, AMode);
    if (fd >= 0)
        return fd;
    return ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

TFileLock::TFileLock(const std::string& AFileName, mode_t AMode, std::chrono::milliseconds AWait)
    : FFd(OpenLockFile(LockFileName(AFileName), AMode))
{
    // A lock file that cannot be opened leaves Owns() false at once, with no wait.
    if (!FFd)
        return;
    const auto deadline = std::chrono::steady_clock::now() + AWait;
    // The pause doubles from 1 ms up to a 50 ms cap (1, 2, 4, 8, 16, 32, 50, 50 ms), so a short
    // hold is noticed quickly without spinning.
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (::flock(FFd.Get(), LOCK_EX | LOCK_NB) == 0) {
            FOwns = true;
            return;
        }
        // Errors other than contention or an interrupt end the attempt at once. The deadline is
        // checked only after a failed try, so an AWait of zero still tries once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(pause);
    }
}

TFileLock::~TFileLock()
{
    if (FOwns)
        ::flock(FFd.Get(), LOCK_UN);
}

}  // namespace korvel
