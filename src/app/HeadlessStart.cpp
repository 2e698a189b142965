/*
 * Alternates waiting on the stop signals with key-loading ticks: each tick either returns the
 * delay before the next one or ends the loop once the keys are loaded.
 */
#include "app/HeadlessStart.h"

namespace korvel {

bool LoadKeysWhenReachable(TProgramCore& ACore, const TStopSignals& AStopSignals)
{
    for (auto next = TProgramCore::FirstLoadKeysTick;;) {
        if (AStopSignals.Wait(next) != 0)
            return false;
        const auto retry = ACore.TickLoadKeys();
        if (!retry)
            return true;
        next = *retry;
    }
}

}  // namespace korvel
