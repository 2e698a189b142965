#include "foundation/DetachedProcess.h"

#include "foundation/ChildEnvironment.h"
#include "foundation/UniqueFd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel {
namespace {

// Both ends of a close-on-exec pipe; invalid when none could be made.
struct TPipe {
    TUniqueFd Read;
    TUniqueFd Write;
    TPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            Read.Reset(ends[0]);
            Write.Reset(ends[1]);
        }
    }
};

// The grandchild's exec errno, written on the close-on-exec pipe when exec fails; nothing when it succeeded
// (the pipe closed by the exec).
bool ExecSucceeded(TPipe& APipe)
{
    APipe.Write.Reset();
    int execErrno = 0;
    ssize_t got;
    while ((got = ::read(APipe.Read.Get(), &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    return got == 0;
}

}  // namespace

bool StartDetached(const std::string& AProgram, const std::vector<std::string>& AArgs,
                   const std::map<std::string, std::string>& AEnvironment)
{
    if (::access(AProgram.c_str(), X_OK) != 0)
        return false;
    // Everything the child needs is made before the fork: after it only exec and _exit are safe.
    std::vector<std::string> args{AProgram};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    const std::vector<char*> argv = NullTerminated(args);
    const std::vector<std::string> environment = ChildEnvironment(AEnvironment);
    const std::vector<char*> envp = NullTerminated(environment);
    TPipe execResult;
    if (!execResult.Read)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        // The grandchild is adopted by init, which reaps it.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(AProgram.c_str(), argv.data(), envp.data());
            const int execErrno = errno;
            [[maybe_unused]] const ssize_t written = ::write(execResult.Write.Get(), &execErrno, sizeof execErrno);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && ExecSucceeded(execResult);
}

}  // namespace korvel
