// The built korvelctl (KORVELCTL_PATH) turns off its core dumps, seen from outside while it waits for
// its standard input.

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

constexpr uid_t Nobody = 65534;

// korvelctl reading a secret from a pipe that stays open until Finish.
class WaitingKorvelctl {
public:
    explicit WaitingKorvelctl(bool AAsNobody)
    {
        int input[2];
        if (::pipe(input) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::close(input[0]);
            ::close(input[1]);
            if (AAsNobody && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
                ::_exit(126);
            ::execl(KORVELCTL_PATH, "korvelctl", "secret", "encipher", "--file", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        FInput = input[1];
    }
    ~WaitingKorvelctl() { Finish(); }
    WaitingKorvelctl(const WaitingKorvelctl&) = delete;
    WaitingKorvelctl& operator=(const WaitingKorvelctl&) = delete;

    pid_t Pid() const { return FPid; }
    std::string Proc() const { return "/proc/" + std::to_string(FPid); }

    // Ends its input; it exits with the usage error for an empty secret.
    void Finish()
    {
        if (FInput >= 0)
            ::close(FInput);
        FInput = -1;
        if (FPid > 0)
            ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    int FInput = -1;
};

// "soft hard" of the core size limit in /proc/PID/limits, "" when unreadable.
std::string CoreLimit(const std::string& AProc)
{
    std::ifstream in(AProc + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max core file size").size()));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return {};
}

// Polls until AReady holds, for a generous while: the child may not have reached main yet.
template <typename TReady> bool Eventually(TReady AReady)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AReady()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(KorvelctlCoreDumps, ItsCoreLimitIsZero)
{
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    if (core.rlim_max == 0)
        GTEST_SKIP() << "this test process may not dump its core to begin with";
    WaitingKorvelctl korvelctl(false);
    ASSERT_GT(korvelctl.Pid(), 0);
    EXPECT_TRUE(Eventually([&] { return CoreLimit(korvelctl.Proc()) == "0 0"; })) << CoreLimit(korvelctl.Proc());
}

// The files of a process that is not dumpable (/proc/PID/status ...) are owned by root, whoever runs it:
// no other process of its user may read its memory or attach to it.
TEST(KorvelctlCoreDumps, ItIsNotDumpable)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run it as another user";
    for (const bool debugSwitch : {false, true}) {
        SCOPED_TRACE(debugSwitch ? "KORVEL_CORE_DUMPS=1" : "no switch");
        const test::EnvGuard coreDumps("KORVEL_CORE_DUMPS", debugSwitch ? "1" : "");
        WaitingKorvelctl korvelctl(true);
        ASSERT_GT(korvelctl.Pid(), 0);
        const auto owner = [&] {
            struct stat info {};
            return ::stat((korvelctl.Proc() + "/status").c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
        };
        // Once it waits on its standard input, main has run; only then is the owner telling.
        const std::string readingInput = std::to_string(SYS_read) + " 0x0 ";
        ASSERT_TRUE(Eventually([&] {
            std::string call;
            std::getline(std::ifstream(korvelctl.Proc() + "/syscall"), call);
            return call.rfind(readingInput, 0) == 0;
        }));
        EXPECT_EQ(owner(), debugSwitch ? Nobody : 0u);
    }
}

}  // namespace
}  // namespace korvel
