#pragma once

// The key-loading timer of a program without a window (the headless agent, the companion service):
// its ticks until the keys are loaded, in the thread that takes the stop signals.

#include "app/ProgramCore.h"
#include "foundation/StopSignals.h"

namespace korvel {

// False when a stop signal came before the keys were loaded.
bool LoadKeysWhenReachable(TProgramCore& ACore, const TStopSignals& AStopSignals);

}  // namespace korvel
