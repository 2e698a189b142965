#include "ProcStatus.h"

#include <fstream>

namespace korvel::bench {

long ProcStatus(pid_t APid, const std::string& AField)
{
    std::ifstream in("/proc/" + std::to_string(APid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(AField + ":", 0) == 0)
            return std::stol(line.substr(AField.size() + 1));
    return -1;
}

TMachineCpuTime MachineCpuTime()
{
    // "cpu  user nice system idle iowait irq softirq steal ...": idle and iowait are the time not busy.
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    TMachineCpuTime time;
    unsigned long long field = 0;
    for (int index = 0; index < 8 && in >> field; ++index) {
        time.Total += field;
        if (index != 3 && index != 4)
            time.Busy += field;
    }
    return label == "cpu" ? time : TMachineCpuTime{};
}

double BusyShare(const TMachineCpuTime& ABefore, const TMachineCpuTime& AAfter)
{
    if (AAfter.Total <= ABefore.Total)
        return -1;
    return static_cast<double>(AAfter.Busy - ABefore.Busy) / static_cast<double>(AAfter.Total - ABefore.Total);
}

}  // namespace korvel::bench
