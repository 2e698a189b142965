// korvelctl writing to a reader that has gone away: the write fails and the tool ends on its own
// terms, as it must when a Redis server closes the connection in the middle of a long PUBLISH.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

// Runs korvelctl with AArgs, its standard output a pipe whose reading end is already closed.
int StatusWithClosedOutput(std::initializer_list<const char*> AArgs)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    ::close(ends[0]);  // no reader from the start: the first write meets a broken pipe
    const pid_t child = ::fork();
    if (child == 0) {
        // The test runner may ignore SIGPIPE itself; the child starts from the default like any shell's child.
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(ends[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(KORVELCTL_PATH)};
        for (const char* arg : AArgs)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        ::execv(KORVELCTL_PATH, argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(KorvelctlBrokenPipeTest, AClosedReaderDoesNotKillTheTool)
{
    const int status = StatusWithClosedOutput({"help"});
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace korvel
