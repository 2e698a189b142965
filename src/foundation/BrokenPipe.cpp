/*
 * Ignores SIGPIPE process-wide, so a write to a closed peer just fails.
 */
#include "foundation/BrokenPipe.h"

#include <csignal>

namespace korvel {

void IgnoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace korvel
