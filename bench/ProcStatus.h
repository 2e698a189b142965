#pragma once

#include <sys/types.h>

#include <string>

namespace korvel::bench {

// One figure of /proc/PID/status ("Threads"; "VmRSS", "VmHWM" in kB); -1 when it cannot be read.
long ProcStatus(pid_t APid, const std::string& AField);

}  // namespace korvel::bench
