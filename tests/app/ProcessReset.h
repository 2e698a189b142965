#pragma once

// What the process keeps between one start of the core and the next (the request handler, the
// channel, the signing library, the log), cleared so that each test starts as a new process would.

#include "channel/RedisChannel.h"
#include "channel/SignEvent.h"
#include "foundation/Log.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"
#include "signing/Sign.h"

namespace korvel::test {

// Lets the pool's tasks end as unloading does, then clears the process-wide state.
inline void UnloadAndResetProcess()
{
    UnloadRequested = true;
    TWorkerPool::Shared().WaitIdle();
    UnloadRequested = false;
    TSignEvent::ResetForTests();
    TRedisChannel::ResetForTests();
    TSign::ResetForTests();
    TLog::ResetForTests();
}

}  // namespace korvel::test
