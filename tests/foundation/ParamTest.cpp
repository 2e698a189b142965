/*
 * Checks TParam, which reads and writes key=value lines in the [APP] section of config.ini in the
 * folder named by KORVEL_PROGRAMDATA. Getters fill in defaults or build constants for missing
 * keys, parse booleans and integers strictly, and see each change to the file on the next read.
 * Setters rewrite the file, keeping its other lines. They take a writer's lock, keep the file's
 * mode, and raise "Unable to write to …" when they cannot write. The fixture creates an empty
 * Korvel folder in a temporary folder and creates no config.ini.
 */
#include "foundation/Param.h"

#include "foundation/Constants.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include "foundation/FileLock.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

class ParamTest : public ::testing::Test {
protected:
    std::string ConfigText() const { return test::ReadFileBytes(TParam::FileName()); }
    void WriteConfig(const std::string& AText) const { test::WriteFileBytes(TParam::FileName(), AText); }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "Korvel/"};
    // This member is initialised after FProgramData, so the Korvel folder exists before each test
    // body runs. Its value is not used.
    bool FMadeFolder = fs::create_directories(FDir.Path() / "Korvel");
};

TEST_F(ParamTest, FileIsConfigIniInTheProgramDataFolder)
{
    EXPECT_EQ(TParam::FileName(), FDir.Folder() + "Korvel/config.ini");
}

TEST_F(ParamTest, MissingOrEmptyFileGivesDefaults)
{
    // nullptr means no file at all. The empty file and the file with only [OTHER] must give the
    // same defaults, so DEBUG in another section is ignored.
    for (const char* content : {static_cast<const char*>(nullptr), "", "[OTHER]\nDEBUG=true\n"}) {
        if (content)
            WriteConfig(content);
        // The default for AUTO_UPDATE follows the build constant compared with "true".
        EXPECT_EQ(TParam::GetAutoUpdate(), constants::AutoUpdateDefault == "true");
        EXPECT_TRUE(TParam::GetAutoUpdateOnlyWorkDay());
        EXPECT_FALSE(TParam::GetAutoHide());
        EXPECT_FALSE(TParam::GetAutoUpdatePlanner());
        EXPECT_EQ(TParam::GetAutoUpdateFrom(), 10);
        EXPECT_EQ(TParam::GetAutoUpdateTo(), 11);
        EXPECT_FALSE(TParam::GetDebug());
        EXPECT_FALSE(TParam::GetDisabledCheckInternet());
        EXPECT_FALSE(TParam::GetSetCertificateFolder());
        EXPECT_FALSE(TParam::GetOnlyClientForService());
        EXPECT_FALSE(TParam::GetSkipThread());
        EXPECT_EQ(TParam::GetAppId(), "");
        EXPECT_EQ(TParam::GetAuth(), "");
    }
    // After all these reads the file is either absent or still free of AUTO_UPDATE.
    EXPECT_FALSE(fs::exists(TParam::FileName()) && ConfigText().find("AUTO_UPDATE") != std::string::npos)
        << "reading never writes defaults back";
}

TEST_F(ParamTest, BooleansAreTrueOnlyForTrueInAnyCase)
{
    // A value is true only for the word true in any letter case, after surrounding spaces are
    // trimmed. "1", "yes", an empty value, trailing text, and a Cyrillic letter in place of T are
    // all false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true}, {"True", true},   {"  tRuE  ", true}, {"1", false},
        {"yes", false}, {"", false},    {"truex", false}, {"ТRUE", false},  // Cyrillic "Т"
    };
    for (const auto& [value, expected] : cases) {
        WriteConfig(std::string("[APP]\nDEBUG=") + value + "\nAUTO_UPDATE=" + value + "\n");
        EXPECT_EQ(TParam::GetDebug(), expected) << value;
        EXPECT_EQ(TParam::GetAutoUpdate(), expected) << value;
    }
}

TEST_F(ParamTest, IntegersAreStrictDecimal)
{
    // A sign and surrounding spaces are accepted. Empty values, trailing text, inner spaces, hex,
    // a double sign and values beyond int's range all throw.
    const std::pair<const char*, int> good[] = {{"0", 0}, {"24", 24}, {"+7", 7}, {"-3", -3}, {" 12 ", 12}};
    for (const auto& [value, expected] : good) {
        WriteConfig(std::string("[APP]\nAUTO_UPDATE_FROM=") + value + "\n");
        EXPECT_EQ(TParam::GetAutoUpdateFrom(), expected) << value;
    }
    for (const char* value : {"abc", "", "10x", "1 0", "0x10", "+-1", "99999999999"}) {
        WriteConfig(std::string("[APP]\nAUTO_UPDATE_TO=") + value + "\n");
        EXPECT_THROW(TParam::GetAutoUpdateTo(), std::runtime_error) << value;
    }
    WriteConfig("[APP]\nAUTO_UPDATE_FROM=abc\n");
    try {
        TParam::GetAutoUpdateFrom();
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The error quotes the raw value exactly as it stands in the file.
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }
}

TEST_F(ParamTest, SettersWriteAndGettersReadBack)
{
    TParam::SetDebug(true);
    TParam::SetDebug(false);
    EXPECT_FALSE(TParam::GetDebug());
    // Writing into a missing file creates an [APP] section with LF line endings. Setting DEBUG
    // twice leaves one line holding the last value.
    EXPECT_EQ(ConfigText(), "[APP]\nDEBUG=false\n");

    TParam::SetAutoUpdate(false);
    TParam::SetAutoUpdateOnlyWorkDay(false);
    TParam::SetAutoUpdatePlanner(true);
    TParam::SetAutoUpdateFrom(0);
    TParam::SetAutoUpdateTo(24);
    TParam::SetDisabledCheckInternet(true);
    TParam::SetSetCertificateFolder(true);
    TParam::SetAppId("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_FALSE(TParam::GetAutoUpdate());
    EXPECT_FALSE(TParam::GetAutoUpdateOnlyWorkDay());
    EXPECT_TRUE(TParam::GetAutoUpdatePlanner());
    EXPECT_EQ(TParam::GetAutoUpdateFrom(), 0);
    EXPECT_EQ(TParam::GetAutoUpdateTo(), 24);
    EXPECT_TRUE(TParam::GetDisabledCheckInternet());
    EXPECT_TRUE(TParam::GetSetCertificateFolder());
    EXPECT_EQ(TParam::GetAppId(), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

TEST_F(ParamTest, WriteKeepsEveryOtherLineAndReplacesTheKeyInAnyCase)
{
    // The existing file uses CR LF, names its section "[app]" and its key "Debug". Another section
    // also has a lowercase debug key.
    WriteConfig(
        "; settings\r\n[Other]\r\ndebug=keep\r\n[app]\r\nDebug=true\r\nAUTH=Basic x=y\r\n\r\n[Last]\r\nA=1\r\n");
    TParam::SetDebug(false);
    TParam::SetAppId("id");

    // The rewritten file has LF endings. The section and the key are matched in any case, and the
    // key is rewritten as DEBUG while [Other]'s debug is untouched. The new APP_ID is added at the
    // end of [APP], before its blank line. An '=' inside AUTH's value is kept.
    EXPECT_EQ(ConfigText(), "; settings\n[Other]\ndebug=keep\n[app]\nDEBUG=false\nAUTH=Basic x=y\nAPP_ID=id\n\n"
                            "[Last]\nA=1\n");
    EXPECT_EQ(TParam::GetAuth(), "Basic x=y");
}

mode_t FileMode(const std::string& AFileName)
{
    struct stat info {};
    EXPECT_EQ(::stat(AFileName.c_str(), &info), 0);
    // Keeps only the permission bits, so setgid and sticky bits do not count.
    return info.st_mode & 0777;
}

// The file is shared by every program and user of the machine: a write must not hide it from the others.
TEST_F(ParamTest, NewFileIsReadableByAllAndAnExistingFileKeepsItsMode)
{
    TParam::SetDebug(true);
    // A newly created file is 0644. Each later write keeps whatever mode the file had, as the loop
    // checks for 0600, 0660 and 0664.
    EXPECT_EQ(FileMode(TParam::FileName()), 0644u);
    for (const mode_t mode : {0600u, 0660u, 0664u}) {
        ::chmod(TParam::FileName().c_str(), mode);
        TParam::SetAppId("id");
        EXPECT_EQ(FileMode(TParam::FileName()), mode);
    }
    // Only config.ini and its lock file config.ini.lock may remain in the folder, so no temporary
    // file is left behind.
    for (const auto& entry : fs::directory_iterator(FDir.Path() / "Korvel")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "config.ini" || name == "config.ini.lock") << "left behind: " << name;
    }
}

TEST_F(ParamTest, ConcurrentWritersLoseNoChange)
{
    constexpr int Writers = 8;
    constexpr int WritesEach = 10;
    std::vector<std::thread> writers;
    // Eight threads each write ten keys of their own. All 80 must be in the file afterwards, which
    // fails if one writer's read-modify-write overwrites another's.
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < WritesEach; ++i)
                TParam::WriteValue("KEY_" + std::to_string(w) + "_" + std::to_string(i), "v");
        });
    for (auto& writer : writers)
        writer.join();
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < WritesEach; ++i)
            EXPECT_EQ(TParam::ReadValue("KEY_" + std::to_string(w) + "_" + std::to_string(i), ""), "v");
}

TEST_F(ParamTest, WriteWaitsForTheWritersLockAndGivesUpWhenItIsNeverFreed)
{
    TParam::SetDebug(true);
    // The lock is held in an optional so the releaser thread can drop it after 100 ms, while
    // SetDebug on this thread waits for it.
    std::optional<TFileLock> held;
    held.emplace(TParam::FileName(), 0644);
    ASSERT_TRUE(held->Owns());
    std::thread releaser([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.reset();
    });
    TParam::SetDebug(false);  // waits for the release
    releaser.join();
    EXPECT_FALSE(TParam::GetDebug());

    const TFileLock stuck(TParam::FileName(), 0644);
    // While stuck holds the lock, a second lock given a 50 ms limit gives up and owns nothing.
    const TFileLock second(TParam::FileName(), 0644, std::chrono::milliseconds(50));
    EXPECT_FALSE(second.Owns());
}

void ExpectRefused(const std::function<void()>& AWrite, const std::string& AFileName)
{
    try {
        AWrite();
        FAIL() << "write was not refused";
    } catch (const std::runtime_error& error) {
        // The message names the full path of the file that could not be written.
        EXPECT_EQ(error.what(), "Unable to write to " + AFileName);
    }
}

TEST_F(ParamTest, RefusedWriteRaisesAndLeavesTheFileAsItWas)
{
    WriteConfig("[APP]\nDEBUG=true\n");
    // With the file read-only, the write is refused and both the text and the value stay as they
    // were.
    fs::permissions(TParam::FileName(), fs::perms::owner_read | fs::perms::group_read);
    ExpectRefused([] { TParam::SetDebug(false); }, TParam::FileName());
    EXPECT_EQ(ConfigText(), "[APP]\nDEBUG=true\n");
    EXPECT_TRUE(TParam::GetDebug());

    // A value that would break the file's lines is refused too.
    fs::permissions(TParam::FileName(), fs::perms::owner_read | fs::perms::owner_write);
    // The file is writable again, so this refusal comes from the newline in the value alone.
    ExpectRefused([] { TParam::SetAppId("a\nDEBUG=false"); }, TParam::FileName());
    EXPECT_EQ(ConfigText(), "[APP]\nDEBUG=true\n");
}

TEST_F(ParamTest, WriteIntoAMissingFolderIsRefused)
{
    test::EnvGuard missing("KORVEL_PROGRAMDATA", FDir.Folder() + "absent/Korvel/");
    ExpectRefused([] { TParam::SetDebug(true); }, FDir.Folder() + "absent/Korvel/config.ini");
    // The write creates no folders on the way to the file.
    EXPECT_FALSE(fs::exists(FDir.Path() / "absent"));
}

TEST_F(ParamTest, RunTimeOverridesFallBackToBuildSettings)
{
    struct Case {
        const char* Key;
        std::function<std::string()> Get;
        std::string_view Default;
    };
    const std::string port = std::to_string(constants::RedisPort);
    // Default is a string_view, so the port is compared as its decimal text. Each case removes the
    // file so the build setting shows, then writes "6379", a value that is valid text for every
    // key including the integer port.
    const Case cases[] = {
        {"REDIS_HOST", TParam::GetRedisHost, constants::RedisHost},
        {"REDIS_TEST_HOST", TParam::GetRedisTestHost, constants::RedisTestHost},
        {"REDIS_PORT", [] { return std::to_string(TParam::GetRedisPort()); }, port},
        {"REDIS_PASSWORD", TParam::GetRedisPassword, constants::RedisPassword},
        {"REDIS_TEST_PASSWORD", TParam::GetRedisTestPassword, constants::RedisTestPassword},
        {"WEB_URL", TParam::GetWebUrl, constants::WebUrl},
        {"WEB_TEST_URL", TParam::GetWebTestUrl, constants::WebTestUrl},
        {"API_URL", TParam::GetApiUrl, constants::ApiUrl},
        {"DOCS_URL", TParam::GetDocsUrl, constants::DocsUrl},
        {"SERVICE_URL", TParam::GetServiceUrl, constants::ServiceUrl},
        {"TLS_CA_FILE", TParam::GetTlsCaFile, ""},
        {"SIGN_LIBRARY", TParam::GetSignLibrary, constants::SignLibrary},
        {"PKCS11_MODULES", TParam::GetPkcs11Modules, ""},
    };
    for (const Case& c : cases) {
        fs::remove(TParam::FileName());
        EXPECT_EQ(c.Get(), c.Default) << c.Key;
        TParam::WriteValue(c.Key, "6379");
        EXPECT_EQ(c.Get(), "6379") << c.Key;
    }
}

// A connection reads its server, port and password together; each mode takes its own host and
// password and shares the port, and the build settings fill in what the file lacks.
TEST_F(ParamTest, TheRedisServerOfEachModeIsReadTogether)
{
    // With no file, each mode gets its own host and password from the build constants, and both
    // share one port.
    fs::remove(TParam::FileName());
    for (const bool testMode : {false, true}) {
        const TParam::TRedisServer server = TParam::GetRedisServer(testMode);
        EXPECT_EQ(server.Host, testMode ? constants::RedisTestHost : constants::RedisHost);
        EXPECT_EQ(server.Port, constants::RedisPort);
        EXPECT_EQ(server.Password, testMode ? constants::RedisTestPassword : constants::RedisPassword);
    }
    TParam::WriteValue("REDIS_HOST", "redis.example");
    TParam::WriteValue("REDIS_TEST_HOST", "redis-test.example");
    TParam::WriteValue("REDIS_PORT", "7000");
    TParam::WriteValue("REDIS_PASSWORD", "production");
    TParam::WriteValue("REDIS_TEST_PASSWORD", "test");
    for (const bool testMode : {false, true}) {
        const TParam::TRedisServer server = TParam::GetRedisServer(testMode);
        EXPECT_EQ(server.Host, testMode ? "redis-test.example" : "redis.example");
        EXPECT_EQ(server.Port, 7000);
        EXPECT_EQ(server.Password, testMode ? "test" : "production");
    }
}

// Every change is seen by the next read, however it is made: the file replaced (as our writers
// replace it), rewritten in place with the same size and its modification time put back (as an
// editor or another program may), removed, or made anew. The first read is made once the file has
// settled, when a parsed copy of it is trusted until the file changes.
TEST_F(ParamTest, AChangeByAnyMeansIsSeenByTheNextRead)
{
    // The stream is opened with in and out so nothing is truncated. utimensat then puts back the
    // old access and modification times. "/c" is as long as "/a", so the file's size and times
    // look unchanged and only its content differs.
    const auto rewriteInPlaceKeepingTheTime = [this](const std::string& AText) {
        struct stat before {};
        ASSERT_EQ(::stat(TParam::FileName().c_str(), &before), 0);
        {
            std::ofstream out(TParam::FileName(), std::ios::binary | std::ios::in | std::ios::out);
            out << AText;
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, TParam::FileName().c_str(), times, 0), 0);
    };
    struct Case {
        const char* Change;
        std::function<void()> Make;
        std::string Expected;
    };
    // The cases run in order, each starting from the file the previous one left. A removed file
    // reads as an empty value.
    const Case cases[] = {
        {"rewritten in place", [&] { rewriteInPlaceKeepingTheTime("[APP]\nSERVICE_LOG_DIR=/c\n"); }, "/c"},
        {"replaced", [] { TParam::WriteValue("SERVICE_LOG_DIR", "/b"); }, "/b"},
        {"removed", [] { fs::remove(TParam::FileName()); }, ""},
        {"made anew", [this] { WriteConfig("[APP]\nSERVICE_LOG_DIR=/d\n"); }, "/d"},
    };
    WriteConfig("[APP]\nSERVICE_LOG_DIR=/a\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(TParam::GetServiceLogDir(), "/a");
    for (const Case& c : cases) {
        c.Make();
        EXPECT_EQ(TParam::GetServiceLogDir(), c.Expected) << c.Change;
    }
}

// Another program or a new folder gives another file: its own values are read.
TEST_F(ParamTest, AnotherProgramDataFolderIsReadAfresh)
{
    WriteConfig("[APP]\nSERVICE_LOG_DIR=/first\n");
    EXPECT_EQ(TParam::GetServiceLogDir(), "/first");
    test::TempDir other;
    test::EnvGuard programData("KORVEL_PROGRAMDATA", other.Folder());
    // KORVEL_PROGRAMDATA now names the other folder itself, so config.ini lies directly in it. The
    // value read earlier from the first folder must not be returned.
    test::WriteFileBytes(other.Folder() + "config.ini", "[APP]\nSERVICE_LOG_DIR=/second\n");
    EXPECT_EQ(TParam::GetServiceLogDir(), "/second");
}

}  // namespace
}  // namespace korvel
