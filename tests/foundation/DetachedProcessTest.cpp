// A program started on its own: it runs without the caller waiting, and a program that cannot run is reported.

#include "foundation/DetachedProcess.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

TEST(DetachedProcessTest, TheProgramRunsAndLeavesNoChildBehind)
{
    const test::TempDir dir;
    const std::string marker = dir.Folder() + "ran";
    // The argument after the -c script becomes $0, so the script writes to the marker path. The
    // poll allows up to 100 waits of 50 ms.
    ASSERT_TRUE(StartDetached("/bin/sh", {"-c", "echo ran > \"$0\"", marker}));
    for (int wait = 0; wait < 100 && !std::filesystem::exists(marker); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // The program was handed to init: this process has no child to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(DetachedProcessTest, TheProgramGetsTheChangedEnvironmentInASessionOfItsOwn)
{
    const test::TempDir dir;
    const std::string marker = dir.Folder() + "env";
    const test::EnvGuard dropped("KORVEL_TEST_DROPPED", "inherited");
    const test::EnvGuard kept("KORVEL_TEST_KEPT", "inherited");
    // The first entry adds a variable, and the empty entry removes an inherited one, printed as
    // "unset". The third variable passes through unchanged. Writing to .tmp and then renaming
    // keeps the poll from reading a half-written file. The second line holds the program's session
    // ID.
    ASSERT_TRUE(StartDetached("/bin/sh",
                              {"-c",
                               "printf '%s|%s|%s\\n%s\\n' \"$KORVEL_TEST_SET\" \"${KORVEL_TEST_DROPPED-unset}\" "
                               "\"$KORVEL_TEST_KEPT\" $(ps -o sid= -p $$) > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                               marker},
                              {{"KORVEL_TEST_SET", "a value"}, {"KORVEL_TEST_DROPPED", ""}}));
    for (int wait = 0; wait < 100 && !std::filesystem::exists(marker); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream recorded(marker);
    std::string variables;
    std::string session;
    std::getline(recorded, variables);
    std::getline(recorded, session);
    EXPECT_EQ(variables, "a value|unset|inherited");
    EXPECT_NE(session, std::to_string(::getsid(0)));
    // An empty session would mean ps printed nothing, and the inequality above would then pass
    // without proving anything.
    EXPECT_FALSE(session.empty());
}

TEST(DetachedProcessTest, AMissingOrNonExecutableProgramIsReported)
{
    const test::TempDir dir;
    const std::string plain = dir.Folder() + "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    // The plain file is created without execute permission, so it is refused like the missing one.
    EXPECT_FALSE(StartDetached(dir.Folder() + "missing", {}));
    EXPECT_FALSE(StartDetached(plain, {}));
}

// Executable by its mode but not by its content: only the exec itself can tell, after the fork.
TEST(DetachedProcessTest, AProgramWhoseExecFailsIsReported)
{
    const test::TempDir dir;
    const std::string broken = dir.Folder() + "broken";
    std::ofstream(broken) << "#!" << dir.Folder() << "no-such-interpreter\n";
    std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
    std::ofstream(dir.Folder() + "not-a-program") << "\x7f"
                                                     "ELF but nothing after it";
    std::filesystem::permissions(dir.Folder() + "not-a-program", std::filesystem::perms::owner_all);
    // Both files carry execute permission, but one names an interpreter that does not exist and
    // the other's contents cannot be loaded. The failure therefore has to come back from the
    // child's exec.
    EXPECT_FALSE(StartDetached(broken, {}));
    EXPECT_FALSE(StartDetached(dir.Folder() + "not-a-program", {}));
}

}  // namespace
}  // namespace korvel
