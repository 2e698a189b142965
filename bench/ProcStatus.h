#pragma once

#include <sys/types.h>

#include <string>

namespace korvel::bench {

// One figure of /proc/PID/status ("Threads"; "VmRSS", "VmHWM" in kB); -1 when it cannot be read.
long ProcStatus(pid_t APid, const std::string& AField);

// The processor time so far of this process's live threads called AName (/proc/self/task/*/comm), in
// seconds: nanoseconds from schedstat where the kernel keeps it, else clock ticks from stat.
double ThreadsCpuSeconds(const std::string& AName);

// The processor time of the whole machine so far, from /proc/stat, in clock ticks.
struct TMachineCpuTime {
    unsigned long long Busy = 0;
    unsigned long long Total = 0;
};
TMachineCpuTime MachineCpuTime();
// The share of the machine's processors that were busy between two readings, 0 to 1; -1 when unknown.
double BusyShare(const TMachineCpuTime& ABefore, const TMachineCpuTime& AAfter);

}  // namespace korvel::bench
