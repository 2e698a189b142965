#pragma once

namespace korvel {

// A peer that closes its end while we write (the Redis server during a long PUBLISH, a reader of
// our output that has gone) must cost that one write an error, not the process its life. Every
// executable calls this first thing in main.
void IgnoreBrokenPipe();

}  // namespace korvel
