/*
 * Makes the process undumpable and sets its core size limit to zero, unless the environment switch
 * is exactly "1".
 */
#include "foundation/CoreDumps.h"

#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace korvel {

bool TurnOffCoreDumps()
{
    if (const char* allowed = std::getenv(CoreDumpsVariable); allowed && std::strcmp(allowed, "1") == 0)
        return true;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit none{0, 0};
    // Both calls are made even when the first fails, so one refusal does not block the other.
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return undumpable && noCore;
}

}  // namespace korvel
