/*
 * Tests the per-user lock that refuses a second running copy of the program. The fixture points
 * XDG_RUNTIME_DIR at a fresh temporary folder and closes SingleInstanceMutex() after each test.
 * The flock command, used in OtherProcessCanLock and in the held-lock test, works on the same
 * path, so the lock is shown to be a file lock visible to other processes. Further tests check how
 * the lock name is built from the executable and the user, and that SingleInstanceFolder always
 * yields a directory owned by the effective user with no group or other permission bits.
 */
#include "foundation/SingleInstance.h"

#include "fixtures/TempDir.h"
#include "foundation/ProcessInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Releases whatever lock SingleInstanceMutex() still holds, so the next test starts with none
    // held.
    void TearDown() override { SingleInstanceMutex().Close(); }

    // Whether another process could take the lock now.
    bool OtherProcessCanLock(const std::string& AName) const
    {
        // flock -n fails at once instead of waiting when the file is locked; on success it takes
        // the lock, runs true and drops it. The single quotes break for a name that contains one.
        const std::string command = "flock -n '" + FRuntime.Folder() + AName + "' true";
        const int status = std::system(command.c_str());
        // std::system returns a wait status. A shell that failed to start or was killed counts as
        // "cannot lock".
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    test::TempDir FRuntime;
    test::EnvGuard FRuntimeDir{"XDG_RUNTIME_DIR", FRuntime.Path().string()};
};

TEST_F(SingleInstanceTest, FirstCallHoldsTheLockAndTheSecondIsRefused)
{
    EXPECT_TRUE(CheckSingleInstance("Korvel_operator"));
    // A second call from the same process is refused too, not only one from another process.
    EXPECT_FALSE(CheckSingleInstance("Korvel_operator"));
    EXPECT_TRUE(SingleInstanceMutex().Holds("Korvel_operator"));
    EXPECT_FALSE(OtherProcessCanLock("Korvel_operator"));
}

TEST_F(SingleInstanceTest, AnotherUsersNameIsAnotherLock)
{
    EXPECT_TRUE(CheckSingleInstance("Korvel_operator"));
    // Different names are different lock files, so both can be held at once.
    EXPECT_TRUE(CheckSingleInstance("Korvel_other"));
}

TEST_F(SingleInstanceTest, CloseLetsTheNextInstanceStart)
{
    ASSERT_TRUE(CheckSingleInstance("Korvel_operator"));
    SingleInstanceMutex().Close();
    // After Close the lock is free for other processes as well, and this process can take it
    // again.
    EXPECT_TRUE(OtherProcessCanLock("Korvel_operator"));
    EXPECT_TRUE(CheckSingleInstance("Korvel_operator"));
}

TEST_F(SingleInstanceTest, ALockHeldByAnotherProcessIsRefused)
{
    const std::string path = FRuntime.Folder() + "Korvel_operator";
    const std::string marker = path + ".held";
    // The other process holds the lock for as long as its marker file exists.
    const std::string holder = "flock -n '" + path + "' sh -c 'touch \"" + marker + "\"; while [ -e \"" + marker +
                               "\" ]; do sleep 0.05; done' &";
    ASSERT_EQ(std::system(holder.c_str()), 0);
    while (!std::filesystem::exists(marker))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_FALSE(CheckSingleInstance("Korvel_operator"));

    std::filesystem::remove(marker);
    // Removing the marker ends the holder's loop. The blocking flock then waits until the holder
    // lets go, so the background process does not outlive the test or its temporary folder.
    EXPECT_EQ(std::system(("flock '" + path + "' true").c_str()), 0);  // waits for the holder to end
}

TEST_F(SingleInstanceTest, RefusesNamesThatAreNotFileNames)
{
    // None of these names one file inside the lock folder: empty, the folder itself, its parent,
    // or a path into a subfolder.
    for (const std::string name : {"", ".", "..", "a/b"})
        EXPECT_FALSE(CheckSingleInstance(name)) << '"' << name << '"';
}

TEST(SingleInstanceName, ExecutableNameWithoutExtensionAndUser)
{
    // The extension is dropped but case is kept, so "Korvel.exe" gives "Korvel" while "korvel"
    // stays lowercase.
    EXPECT_EQ(SingleInstanceName("/opt/korvel/Korvel.exe", "operator"), "Korvel_operator");
    EXPECT_EQ(SingleInstanceName("/opt/korvel/korvel", "operator"), "korvel_operator");
    EXPECT_EQ(SingleInstanceName("/opt/korvel/korvel", "other"), "korvel_other");
    // foundation_tests is this test binary's own name, so the name comes from the running
    // executable and the current user.
    EXPECT_EQ(ProgramInstanceName(), "foundation_tests_" + GetCurrentUserName());
}

// mkdir's mode is narrowed by the umask but chmod's is not, so the folder ends up open to all. If
// mkdir fails because the folder exists, chmod still opens it.
void OpenToOthers(const std::string& AFolder)
{
    ::mkdir(AFolder.c_str(), 0700);
    ::chmod(AFolder.c_str(), 0777);
}

// Whatever the environment offers, the lock files land in a folder that only this user can enter, so
// no other user can take the lock first and keep the program from starting.
TEST(SingleInstanceFolder, AlwaysAFolderOnlyTheUserCanEnter)
{
    test::TempDir base;
    // The per-user folder name expected under TMPDIR, made from the effective user id.
    const std::string own = "korvel-" + std::to_string(::geteuid());
    const std::string temp = base.Folder() + "tmp/";
    const std::string runtime = base.Folder() + "runtime/";
    const std::string config = base.Folder() + "config/";
    // Used when neither the runtime folder nor the temporary folder's per-user folder can be used.
    const std::string fallback = config + "Korvel/run/";
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        std::string Runtime;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"private runtime folder", [&] { ::mkdir(runtime.c_str(), 0700); }, runtime, runtime},
        {"no runtime folder", [] {}, "", temp + own + "/"},
        {"runtime folder open to others", [&] { OpenToOthers(runtime); }, runtime, temp + own + "/"},
        {"our name in the temporary folder open to others", [&] { OpenToOthers(temp + own); }, "", fallback},
        {"our name in the temporary folder a link",
         [&] { EXPECT_EQ(::symlink(base.Folder().c_str(), (temp + own).c_str()), 0); }, "", fallback},
        {"our name in the temporary folder another user's",
         [&] {
             ::mkdir((temp + own).c_str(), 0700);
             // The expected folder depends on whether chown works. As root the folder then belongs
             // to another uid and the fallback is expected; otherwise it stays the user's own 0700
             // folder and is used.
             if (::chown((temp + own).c_str(), 65534, 65534) != 0)
                 return;  // possible as root only
         },
         "", ::geteuid() == 0 ? fallback : temp + own + "/"},
    };
    test::EnvGuard tmpdir("TMPDIR", temp);
    test::EnvGuard configHome("XDG_CONFIG_HOME", config);
    for (const Case& c : cases) {
        // Each case starts with none of the three folders, so nothing one case made or linked
        // decides the next. Only temp is then recreated, since TMPDIR must exist.
        for (const std::string& folder : {runtime, temp, config})
            std::filesystem::remove_all(folder);
        std::filesystem::create_directories(temp);
        c.Arrange();
        // Declared inside the loop so each case's XDG_RUNTIME_DIR is restored when the round ends;
        // an empty value stands for no runtime folder.
        test::EnvGuard runtimeDir("XDG_RUNTIME_DIR", c.Runtime);
        const std::string folder = SingleInstanceFolder();
        EXPECT_EQ(folder, c.Expected) << c.Name;
        struct stat info {};
        // lstat does not follow links, so a symlink returned as the folder fails S_ISDIR. mode &
        // 077 being zero means no group or other bits at all.
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << c.Name;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.Name;
        EXPECT_EQ(info.st_uid, ::geteuid()) << c.Name;
        EXPECT_EQ(info.st_mode & 077, 0u) << c.Name;
    }
}

}  // namespace
}  // namespace korvel
