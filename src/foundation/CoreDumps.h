#pragma once

namespace korvel {

// Name of the environment variable that, set to "1", leaves core dumps and debugger attachment as
// the system allows them: for debugging a crash, never for daily use.
inline constexpr const char* CoreDumpsVariable = "KORVEL_CORE_DUMPS";

// A core dump (or a debugger attached by another process of the same user) would hold the key
// passwords and the private keys this process has in memory. Turns both off: the process is no
// longer dumpable and its core size limit is 0, inherited by what it starts. Every executable that
// may hold a key calls this first thing in main. True when both took effect or the debug switch is
// set; a failure (a seccomp filter that refuses setrlimit) is not fatal.
bool TurnOffCoreDumps();

}  // namespace korvel
