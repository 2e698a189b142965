#pragma once

namespace korvel {

// Memory of a big request goes back to the system once the request is done. By default the C
// library keeps such blocks for reuse after the first one has been freed, and a long-running agent
// then holds the peak of its biggest request for good. Called at the start of a long-running
// executable.
void ReturnLargeBlocksToSystem();

}  // namespace korvel
