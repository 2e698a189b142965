#include "foundation/DetachedProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

bool StartDetached(const std::string& AProgram, const std::vector<std::string>& AArgs)
{
    if (::access(AProgram.c_str(), X_OK) != 0)
        return false;
    // Everything the child needs is made before the fork: after it only exec and _exit are safe.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(AProgram.c_str()));
    for (const std::string& arg : AArgs)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        // The grandchild is adopted by init, which reaps it.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(AProgram.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace korvel
