/*
 * Runs a program in a process group of its own, with standard input and error on /dev/null and
 * standard output on a pipe. It reads that pipe until end of file, the byte limit or a deadline,
 * then reaps the child. RunForReport sets one deadline that ReadOutput and WaitForStatus share.
 * When reading ran out of time, the wait is given the present instant, so the group is killed at
 * once.
 */
#include "foundation/ProgramReport.h"

#include "foundation/ChildEnvironment.h"
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel {
namespace {

// Reads the child's output until it closes it, the limit is reached or the time is up. False when
// the time ran out.
bool ReadOutput(int AFd, std::chrono::steady_clock::time_point ADeadline, std::size_t AMaxOutput, std::string& AOutput)
{
    char buffer[4096];
    for (;;) {
        // Recomputed on every pass, so the sum of all the polls stays within the one deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{AFd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        // A poll error other than EINTR ends reading as if in time, which leaves the verdict to
        // the exit status.
        if (ready < 0)
            return true;
        const ssize_t got = ::read(AFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of file, seen only once every copy of the write end is closed.
        if (got <= 0)
            return true;
        AOutput.append(buffer, static_cast<std::size_t>(got));
        // With the 4096-byte default and reads of 3000 and 2000 bytes, the 5000 collected are cut
        // to 4096 and reading stops.
        if (AOutput.size() >= AMaxOutput) {
            AOutput.resize(AMaxOutput);
            return true;
        }
    }
}

// The child's exit status once it ends, waiting until the deadline; then it is killed.
int WaitForStatus(pid_t AChild, std::chrono::steady_clock::time_point ADeadline)
{
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(AChild, &status, WNOHANG);
        if (ended == AChild)
            return status;
        if (ended < 0 && errno != EINTR)
            return -1;
        // Past the deadline, the negative pid kills the whole group the child made. The blocking
        // wait then reaps it so no zombie remains, and -1 makes the caller report nothing.
        if (std::chrono::steady_clock::now() >= ADeadline) {
            ::kill(-AChild, SIGKILL);
            while (::waitpid(AChild, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        ::usleep(10000);
    }
}

}  // namespace

std::optional<std::string> RunForReport(const std::string& AProgram, const std::vector<std::string>& AArgs,
                                        std::chrono::milliseconds ATimeout,
                                        const std::map<std::string, std::string>& AEnvironment, std::size_t AMaxOutput)
{
    if (::access(AProgram.c_str(), X_OK) != 0)
        return std::nullopt;
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> args{AProgram};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    const std::vector<char*> argv = NullTerminated(args);
    const std::vector<std::string> environment = ChildEnvironment(AEnvironment);
    const std::vector<char*> envp = NullTerminated(environment);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    TUniqueFd readEnd(ends[0]);
    TUniqueFd writeEnd(ends[1]);
    TUniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // A group of its own, so that a program that hangs is killed with whatever it started.
        ::setpgid(0, 0);
        if (::dup2(nothing.Get(), STDIN_FILENO) < 0 || ::dup2(writeEnd.Get(), STDOUT_FILENO) < 0 ||
            ::dup2(nothing.Get(), STDERR_FILENO) < 0)
            ::_exit(127);
        ::execve(AProgram.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    // The parent's copy must be closed first, or the read never sees end of file and waits out the
    // deadline.
    writeEnd.Reset();
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    std::string output;
    const bool intime = ReadOutput(readEnd.Get(), deadline, AMaxOutput, output);
    readEnd.Reset();
    const int status = WaitForStatus(child, intime ? deadline : std::chrono::steady_clock::now());
    // A time-out, a death by signal or any non-zero exit discards what was read.
    if (!intime || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

}  // namespace korvel
