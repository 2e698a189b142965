/*
 * Checks the helpers that give the program's folders. The app-data folder lies under
 * XDG_CONFIG_HOME and the documents folder under HOME or user-dirs.dirs. The machine-wide folder
 * comes from KORVEL_PROGRAMDATA and is never created, while its Certificates subfolder and shared
 * folders are made group-writable with the setgid bit. The executable's folder can be redirected
 * by KORVEL_LOG_DIR, and the log folder falls back to the user's state folder. The fixture points
 * HOME, XDG_CONFIG_HOME and KORVEL_PROGRAMDATA into a temporary folder, none of which exists yet.
 */
#include "foundation/ProgramFolders.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

class ProgramFoldersTest : public ::testing::Test {
protected:
    test::TempDir FDir;
    test::EnvGuard FHome{"HOME", FDir.Folder() + "home"};
    test::EnvGuard FConfig{"XDG_CONFIG_HOME", FDir.Folder() + "config"};
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "data/Korvel"};
};

TEST_F(ProgramFoldersTest, AppDataFolderIsCreatedWithItsParents)
{
    // The path ends with a slash, and the folder is created together with its missing parents.
    EXPECT_EQ(GetAppDataFolder(), FDir.Folder() + "config/Korvel/");
    EXPECT_TRUE(fs::is_directory(FDir.Path() / "config/Korvel"));
}

TEST_F(ProgramFoldersTest, DocumentsFolderIsCreatedOnlyWhenAsked)
{
    const std::string expected = FDir.Folder() + "home/Documents/Korvel/";
    // With false, only the path is returned and nothing is created.
    EXPECT_EQ(GetDocumentsFolder(false), expected);
    EXPECT_FALSE(fs::exists(expected));
    EXPECT_EQ(GetDocumentsFolder(true), expected);
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(ProgramFoldersTest, DocumentsFolderFollowsTheUserDirsFile)
{
    fs::create_directories(FDir.Path() / "config");
    // $HOME in the file expands to the HOME variable, and the Cyrillic folder name is kept as it
    // is.
    test::WriteFileBytes(FDir.Path() / "config/user-dirs.dirs",
                         "# made by xdg\nXDG_DOCUMENTS_DIR=\"$HOME/Документи\"\n");
    EXPECT_EQ(GetDocumentsFolder(false), FDir.Folder() + "home/Документи/Korvel/");
}

TEST_F(ProgramFoldersTest, ProgramDataFolderIsNeverCreatedHere)
{
    // CommonAppData is the parent of the program-data folder, and neither call creates anything.
    EXPECT_EQ(GetProgramDataFolder(), FDir.Folder() + "data/Korvel/");
    EXPECT_EQ(GetSpecialFolder(TSpecialFolder::CommonAppData), FDir.Folder() + "data/");
    EXPECT_FALSE(fs::exists(FDir.Path() / "data"));
}

TEST_F(ProgramFoldersTest, CertificatesFolderNeedsTheBaseFolder)
{
    // With no data folder the result is empty and nothing is made. Once data exists, Korvel and
    // Certificates are created, and this path has no trailing slash.
    EXPECT_EQ(GetCertificatesFolder(), "");
    EXPECT_FALSE(fs::exists(FDir.Path() / "data"));

    fs::create_directories(FDir.Path() / "data");
    EXPECT_EQ(GetCertificatesFolder(), FDir.Folder() + "data/Korvel/Certificates");
    EXPECT_TRUE(fs::is_directory(FDir.Path() / "data/Korvel/Certificates"));
}

mode_t ModeOf(const fs::path& APath)
{
    struct stat info {};
    // Returns 0 when stat fails. It keeps the setgid and sticky bits.
    return ::stat(APath.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A desktop user's umask (022) made the folder 2755, and the service could not write in it afterwards.
TEST_F(ProgramFoldersTest, FoldersMadeInTheMachineWideFolderAreTheGroupsToWrite)
{
    fs::create_directories(FDir.Path() / "data");
    fs::permissions(FDir.Path() / "data", fs::perms(0750));
    // A umask of 022 would turn 0775 into 0755, so getting 02775 shows the modes are set
    // explicitly rather than left to the umask.
    const mode_t oldMask = ::umask(022);
    const std::string certificates = GetCertificatesFolder();
    const bool made = MakeSharedFolders(FDir.Folder() + "data/Korvel/Keys/Archive");
    ::umask(oldMask);
    ASSERT_EQ(certificates, FDir.Folder() + "data/Korvel/Certificates");
    ASSERT_TRUE(made);
    for (const char* folder :
         {"data/Korvel", "data/Korvel/Certificates", "data/Korvel/Keys", "data/Korvel/Keys/Archive"})
        EXPECT_EQ(ModeOf(FDir.Path() / folder), 02775u) << folder;
    // The data folder existed before and keeps its 0750.
    EXPECT_EQ(ModeOf(FDir.Path() / "data"), 0750u) << "a folder that was there is left as it is";
}

TEST_F(ProgramFoldersTest, AFolderThatWasThereKeepsItsModeExceptAnOwnCertificatesFolder)
{
    fs::create_directories(FDir.Path() / "data/Korvel/Certificates");
    fs::create_directories(FDir.Path() / "data/Korvel/Other");
    // Korvel's and Other's existing modes are kept, while the existing Certificates folder is
    // raised from 02755 to 02775.
    fs::permissions(FDir.Path() / "data/Korvel", fs::perms(02770));
    fs::permissions(FDir.Path() / "data/Korvel/Certificates", fs::perms(02755));
    fs::permissions(FDir.Path() / "data/Korvel/Other", fs::perms(0750));
    EXPECT_FALSE(GetCertificatesFolder().empty());
    EXPECT_TRUE(MakeSharedFolders(FDir.Folder() + "data/Korvel/Other"));
    EXPECT_EQ(ModeOf(FDir.Path() / "data/Korvel"), 02770u);
    EXPECT_EQ(ModeOf(FDir.Path() / "data/Korvel/Certificates"), 02775u);
    EXPECT_EQ(ModeOf(FDir.Path() / "data/Korvel/Other"), 0750u);
}

TEST_F(ProgramFoldersTest, CertificatesFolderIsEmptyWhenItCannotBeMade)
{
    fs::create_directories(FDir.Path() / "data/Korvel");
    // A regular file sitting at the Certificates path makes the result empty.
    test::WriteFileBytes(FDir.Path() / "data/Korvel/Certificates", "a file in the way");
    EXPECT_EQ(GetCertificatesFolder(), "");
}

TEST_F(ProgramFoldersTest, ExecutableFolderCanBeRedirected)
{
    // By default the result is the executable's parent folder with a trailing slash.
    // KORVEL_LOG_DIR replaces it.
    EXPECT_EQ(GetExeFolder(), fs::path(GetExePath()).parent_path().string() + "/");
    test::EnvGuard logDir("KORVEL_LOG_DIR", FDir.Folder() + "logs");
    EXPECT_EQ(GetExeFolder(), FDir.Folder() + "logs/");
}

TEST_F(ProgramFoldersTest, LogFolderIsTheProgramsFolderWhenItMayWriteThereOrTheRedirection)
{
    // An empty KORVEL_LOG_DIR does not redirect, so the log folder equals the executable's folder
    // whenever that folder is writable.
    test::EnvGuard noLogDir("KORVEL_LOG_DIR", "");
    if (::access(GetExeFolder().c_str(), W_OK) != 0)
        GTEST_SKIP() << "the test program's folder is not writable";
    EXPECT_EQ(GetLogFolder(), GetExeFolder());
    test::EnvGuard logDir("KORVEL_LOG_DIR", FDir.Folder() + "logs");
    EXPECT_EQ(GetLogFolder(), FDir.Folder() + "logs/");
}

// An installed program's folder is not its user's to write: the log goes to the user's state folder, made for the
// user only.
// Seen from a child that has become a user who may not write the test program's folder.
TEST_F(ProgramFoldersTest, LogFolderIsTheUsersStateFolderWhenTheProgramsFolderIsNotWritable)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // Group and others may traverse the temporary folder, and anyone may write the state folder,
    // so the child running as another user can create state/Korvel.
    fs::permissions(FDir.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::create_directories(FDir.Path() / "state");
    fs::permissions(FDir.Path() / "state", fs::perms::all);
    test::EnvGuard noLogDir("KORVEL_LOG_DIR", "");
    test::EnvGuard state("XDG_STATE_HOME", FDir.Folder() + "state");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group is dropped before the user, because once the uid is no longer root setgid
        // would fail. Exit code 3 marks that failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::umask(0);  // the folder's mode is set, not left to the umask
        // The child reports through the pipe either "writable" or the log folder it gets. _exit
        // ends it without running the parent's exit handlers or test teardown.
        const std::string folder = ::access(GetExeFolder().c_str(), W_OK) == 0 ? "writable" : GetLogFolder();
        const bool written = ::write(pipeFds[1], folder.data(), folder.size()) == static_cast<ssize_t>(folder.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string folder;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        folder.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 means the child switched user and wrote its whole answer.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (folder == "writable")
        GTEST_SKIP() << "everyone may write the test program's folder";
    EXPECT_EQ(folder, FDir.Folder() + "state/Korvel/");
    EXPECT_TRUE(fs::is_directory(FDir.Path() / "state/Korvel"));
    // The state folder is made 0700 even though the child's umask was 0.
    EXPECT_EQ(ModeOf(FDir.Path() / "state/Korvel"), 0700u) << "the log is the user's only";
}

}  // namespace
}  // namespace korvel
