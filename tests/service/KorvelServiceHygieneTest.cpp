// The real korvelservice keeps what it holds out of core dumps, and its log to itself and its group.

#include "ServiceGround.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

class KorvelServiceHygieneTest : public test::ServiceGround {};

// "soft hard" of the core size limit in /proc/PID/limits.
std::string CoreLimit(pid_t APid)
{
    std::ifstream in("/proc/" + std::to_string(APid) + "/limits");
    const std::string name = "Max core file size";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream fields(line.substr(name.size()));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return {};
}

TEST_F(KorvelServiceHygieneTest, DumpsNoCoreAndLogsForItsGroupOnly)
{
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    std::error_code ignored;
    std::filesystem::remove(TLog::DailyLogFileName(), ignored);  // the service makes it
    StartService();
    if (core.rlim_max != 0) {
        EXPECT_EQ(CoreLimit(FServiceProcess->Pid()), "0 0");
    }
    struct stat log {};
    ASSERT_EQ(::stat(TLog::DailyLogFileName().c_str(), &log), 0) << "the service logged nothing";
    EXPECT_EQ(log.st_mode & 0777, 0640u);
    const test::ProcessResult stopped = StopService();
    EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
}

}  // namespace
}  // namespace korvel
