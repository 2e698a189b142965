/*
 * Tests that settings able to load code or choose whom to trust are taken only from a file other
 * users cannot write. The fixture points KORVEL_PROGRAMDATA and KORVEL_LOG_DIR at a temporary
 * folder, creates its Korvel subfolder, and clears the log around each test. Each test writes
 * files with chosen permission bits through Write, then reads TParam getters or UnprotectedReason
 * and counts log lines with Mentions. Cases cover group- and world-writable config.ini, admin.ini
 * taking precedence, one log line per refused setting, a library's own mode, and folder modes with
 * and without the sticky bit.
 */
#include "foundation/Constants.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "foundation/ProtectedFile.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Each search restarts one character past the last hit, so overlapping occurrences are counted:
// "aaa" holds "aa" twice.
std::size_t Mentions(const std::string& AText, const std::string& APart)
{
    std::size_t count = 0;
    for (auto at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
        ++count;
    return count;
}

// Settings that load code or choose whom to trust, in config.ini and admin.ini of the modes given.
class ProtectedSettingsTest : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown makes the Mentions counts see only this test's log
    // lines.
    void SetUp() override { TLog::ResetForTests(); }
    void TearDown() override { TLog::ResetForTests(); }

    static void Write(const std::string& AFile, const std::string& AText, mode_t AMode)
    {
        test::WriteFileBytes(AFile, AText);
        // An ASSERT inside a void helper returns from Write only; the failure is recorded and the
        // test body goes on.
        ASSERT_EQ(::chmod(AFile.c_str(), AMode), 0);
    }
    std::string Library(mode_t AMode) const
    {
        // Every call rewrites the same path, so a later call with another mode changes the file an
        // earlier SIGN_LIBRARY setting named.
        const std::string path = FDir.Folder() + "libsomething.so";
        Write(path, "code", AMode);
        return path;
    }

    test::TempDir FDir;
    // Fields initialize in declaration order: FDir exists before the guards use its folder, and
    // FMadeFolder creates the Korvel folder that KORVEL_PROGRAMDATA names before any test writes
    // there.
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "Korvel/"};
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FDir.Folder()};
    bool FMadeFolder = fs::create_directories(FDir.Path() / "Korvel");
};

TEST_F(ProtectedSettingsTest, AFileOthersCanWriteNamesNoServerAndNoTrust)
{
    struct TCase {
        const char* Name;
        mode_t ConfigMode;
        const char* Admin;  // nullptr: no admin.ini
        mode_t AdminMode;
        std::string ExpectedHost;
    };
    const std::string defaultHost(constants::RedisHost);
    // Any group or other write bit (0664, 0646) makes config.ini's REDIS_HOST fall back to the
    // default. A non-writable admin.ini wins even over a shared config.ini. A writable admin.ini
    // (0666) falls to the default rather than to config.ini, whose 0664 is refused too. An
    // admin.ini without the key leaves config.ini's value.
    const TCase cases[] = {
        {"own config.ini", 0644, nullptr, 0, "config.example"},
        {"group may write config.ini", 0664, nullptr, 0, defaultHost},
        {"anyone may write config.ini", 0646, nullptr, 0, defaultHost},
        {"admin.ini over a shared config.ini", 0660, "[APP]\nREDIS_HOST=admin.example\n", 0644, "admin.example"},
        {"admin.ini over an own config.ini", 0644, "[APP]\nREDIS_HOST=admin.example\n", 0600, "admin.example"},
        {"admin.ini others may write", 0664, "[APP]\nREDIS_HOST=admin.example\n", 0666, defaultHost},
        {"admin.ini without the key", 0644, "[APP]\nDEBUG=true\n", 0644, "config.example"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The chmod inside Write sets each case's mode even though the file already exists from
        // the previous round.
        Write(TParam::FileName(), "[APP]\nREDIS_HOST=config.example\nREDIS_PASSWORD=secret\nDEBUG=true\n",
              c.ConfigMode);
        // Removing admin.ini each round keeps an earlier case's file from deciding a case that has
        // none. fs::remove only returns false when the file is missing.
        fs::remove(TParam::AdminFileName());
        if (c.Admin)
            Write(TParam::AdminFileName(), c.Admin, c.AdminMode);
        EXPECT_EQ(TParam::GetRedisHost(), c.ExpectedHost);
        EXPECT_EQ(TParam::GetRedisServer(false).Host, c.ExpectedHost);
        // What only changes how the program behaves is still read from a shared file.
        EXPECT_EQ(TParam::GetRedisServer(false).Password, "secret");
        EXPECT_TRUE(TParam::GetDebug());
    }
}

TEST_F(ProtectedSettingsTest, APassedOverSettingIsLoggedOnce)
{
    // Mode 0660 gives the group write access, so all three paths are refused. The whole Tls part,
    // REDIS_TLS=true included, compares equal to a default TRedisTls.
    Write(TParam::FileName(),
          "[APP]\nTLS_CA_FILE=/tmp/evil.pem\nUPDATE_SIGNER_CERT=/tmp/evil.cer\nREDIS_TLS=true\n"
          "REDIS_TLS_CA_FILE=/tmp/evil-redis.pem\n",
          0660);
    // Three rounds of reads, so the checks below prove a refusal is logged once, not once per
    // read.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TParam::GetTlsCaFile(), "");
        EXPECT_EQ(TParam::GetUpdateSignerCert(), "");
        EXPECT_EQ(TParam::GetRedisServer(false).Tls, TParam::TRedisTls{});
    }
    const std::string log = TLog::GetLog();
    // Only the first message is matched together with the file name; the other two are matched by
    // their opening words.
    EXPECT_EQ(Mentions(log, "Параметр TLS_CA_FILE з " + TParam::FileName() + " не взято"), 1u) << log;
    EXPECT_EQ(Mentions(log, "Параметр UPDATE_SIGNER_CERT з "), 1u) << log;
    EXPECT_EQ(Mentions(log, "Параметр REDIS_TLS_CA_FILE з "), 1u) << log;
}

TEST_F(ProtectedSettingsTest, ALibraryIsLoadedOnlyFromAFileNoOneElseCanChange)
{
    Write(TParam::FileName(), "[APP]\nSIGN_LIBRARY=" + Library(0755) + "\n", 0644);
    EXPECT_EQ(TParam::GetSignLibrary(), FDir.Folder() + "libsomething.so");
    // At 0775 the group may write the library itself, so the setting falls back to
    // constants::SignLibrary and the reason is logged once, even though config.ini is 0644.
    Write(TParam::FileName(), "[APP]\nSIGN_LIBRARY=" + Library(0775) + "\n", 0644);
    EXPECT_EQ(TParam::GetSignLibrary(), std::string(constants::SignLibrary));
    EXPECT_EQ(Mentions(TLog::GetLog(), "файл можуть змінити інші користувачі"), 1u);
    // A name without a folder is found by the loader in the system's folders.
    Write(TParam::FileName(), "[APP]\nSIGN_LIBRARY=libother.so\n", 0644);
    EXPECT_EQ(TParam::GetSignLibrary(), "libother.so");
}

TEST_F(ProtectedSettingsTest, AFileInAFolderOthersCanWriteIsNotProtected)
{
    const fs::path folder = FDir.Path() / "shared";
    fs::create_directories(folder);
    const std::string file = (folder / "module.so").string();
    Write(file, "code", 0755);
    const struct {
        mode_t FolderMode;
        bool Protected;
    } cases[] = {{0755, true}, {0775, false}, {0777, false}, {01777, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(folder.c_str(), c.FolderMode), 0);
        // UnprotectedReason tests false when the file is protected. std::oct prints the mode in
        // octal in a failure message.
        EXPECT_EQ(!UnprotectedReason(file), c.Protected) << std::oct << c.FolderMode;
    }
    // Followed through a link: the file it leads to counts.
    const std::string link = FDir.Folder() + "link.so";
    fs::create_symlink(file, link);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // The link lies in FDir's folder. Only the target's mode changes between these two checks, and
    // the result flips, so the target is what is judged.
    EXPECT_FALSE(UnprotectedReason(link));
    ASSERT_EQ(::chmod(file.c_str(), 0777), 0);
    EXPECT_TRUE(UnprotectedReason(link));
}

}  // namespace
}  // namespace korvel
