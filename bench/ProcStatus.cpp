/*
 * Reads Linux /proc figures for the benches: a named field of a process's status file, the
 * processor time of this process's threads with a given name, and the machine's busy and total
 * ticks from /proc/stat. BusyShare turns two MachineCpuTime readings taken around some work into a
 * busy share.
 */
#include "ProcStatus.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel::bench {

long ProcStatus(pid_t APid, const std::string& AField)
{
    std::ifstream in("/proc/" + std::to_string(APid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(AField + ":", 0) == 0)
            return std::stol(line.substr(AField.size() + 1));
    return -1;
}

namespace {

std::string FirstLine(const std::filesystem::path& APath)
{
    std::ifstream in(APath);
    std::string line;
    std::getline(in, line);
    return line;
}

double ThreadCpuSeconds(const std::filesystem::path& ATask)
{
    std::istringstream schedstat(FirstLine(ATask / "schedstat"));
    unsigned long long nanoseconds = 0;
    if (schedstat >> nanoseconds)
        return static_cast<double>(nanoseconds) / 1e9;
    // stat: "tid (comm) state ..." with utime and stime the 14th and 15th fields; comm may hold spaces.
    const std::string stat = FirstLine(ATask / "stat");
    // Fields are counted after the last ')', so spaces in comm do not shift them. The first field
    // there is the state (field 3), the loop discards fields 3 to 13, and the next two read are
    // utime and stime.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 13 && fields >> field; ++index) {
    }
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ThreadsCpuSeconds(const std::string& AName)
{
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        if (FirstLine(task.path() / "comm") == AName)
            seconds += ThreadCpuSeconds(task.path());
    return seconds;
}

TMachineCpuTime MachineCpuTime()
{
    // "cpu  user nice system idle iowait irq softirq steal ...": idle and iowait are the time not busy.
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    TMachineCpuTime time;
    unsigned long long field = 0;
    // The first eight numbers are read; index 3 (idle) and 4 (iowait) count toward Total only.
    for (int index = 0; index < 8 && in >> field; ++index) {
        time.Total += field;
        if (index != 3 && index != 4)
            time.Busy += field;
    }
    // A zero reading if the first token is not the aggregate "cpu" line.
    return label == "cpu" ? time : TMachineCpuTime{};
}

double BusyShare(const TMachineCpuTime& ABefore, const TMachineCpuTime& AAfter)
{
    // -1 when Total did not grow, such as for two equal readings or zero ones, which also keeps
    // the division away from zero.
    if (AAfter.Total <= ABefore.Total)
        return -1;
    return static_cast<double>(AAfter.Busy - ABefore.Busy) / static_cast<double>(AAfter.Total - ABefore.Total);
}

}  // namespace korvel::bench
