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

}  // namespace korvel::bench
