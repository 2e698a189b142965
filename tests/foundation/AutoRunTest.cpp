/*
 * Tests for the login autostart entry. SetAutoRun writes or removes Korvel.desktop in the
 * autostart folder under XDG_CONFIG_HOME, or under HOME/.config when that variable is empty.
 * IsAutoRunSet reads back the Exec key of the [Desktop Entry] group and compares it exactly with
 * the executable it is given. The fixture points XDG_CONFIG_HOME at a temporary folder, so no test
 * touches the real autostart folder. Failures to write or remove the entry raise
 * std::runtime_error.
 */
#include "foundation/AutoRun.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// This path needs no quoting, so SetAutoRun writes it bare after the env prefix.
const std::string ExePath = "/opt/korvel/korvel";

class AutoRunTest : public ::testing::Test {
protected:
    fs::path EntryFile() const { return FConfig.Path() / "autostart" / "Korvel.desktop"; }

    // Creates the autostart folder first, then writes a minimal entry with the given line last, so
    // each case replaces the whole file.
    void WriteEntry(const std::string& AExecLine) const
    {
        fs::create_directories(EntryFile().parent_path());
        test::WriteFileBytes(EntryFile(), "[Desktop Entry]\nType=Application\nName=Korvel\n" + AExecLine + "\n");
    }

    test::TempDir FConfig;
    test::EnvGuard FConfigHome{"XDG_CONFIG_HOME", FConfig.Path().string()};
};

TEST_F(AutoRunTest, SetThenCheckThenRemove)
{
    EXPECT_FALSE(IsAutoRunSet(ExePath));

    SetAutoRun(ExePath, true);
    EXPECT_EQ(AutoRunEntryFileName(), EntryFile().string());
    // The executable is launched through env with GNUTLS_NO_IMPLICIT_INIT=1, and the path is
    // compared exactly: a different case or a longer name does not match.
    EXPECT_NE(test::ReadFileBytes(EntryFile()).find("\nExec=env GNUTLS_NO_IMPLICIT_INIT=1 /opt/korvel/korvel\n"),
              std::string::npos);
    EXPECT_TRUE(IsAutoRunSet(ExePath));
    EXPECT_FALSE(IsAutoRunSet("/opt/korvel/Korvel"));
    EXPECT_FALSE(IsAutoRunSet("/opt/korvel/korvel2"));

    SetAutoRun(ExePath, false);
    EXPECT_FALSE(fs::exists(EntryFile()));
    EXPECT_FALSE(IsAutoRunSet(ExePath));
    // Removing an entry that is already gone is not an error.
    EXPECT_NO_THROW(SetAutoRun(ExePath, false));
}

struct TStoredCase {
    std::string ExecLine;
    bool Matches;
};

TEST_F(AutoRunTest, StoredValueIsTrimmedAndComparedExactly)
{
    // Spaces around the '=' and around the value are ignored. The stored value may be the bare
    // path or the path behind exactly this env prefix. Quotes, extra arguments, a changed case, an
    // empty value, a missing Exec key, or an entry that also carries Hidden=true all read as not
    // set.
    const std::vector<TStoredCase> cases = {
        {"Exec=env GNUTLS_NO_IMPLICIT_INIT=1 /opt/korvel/korvel", true},
        {"Exec=/opt/korvel/korvel", true},  // as earlier versions wrote it
        {"Exec=env /opt/korvel/korvel", false},
        {"Exec=  /opt/korvel/korvel \t ", true},
        {"Exec = /opt/korvel/korvel", true},
        {"Exec=\"/opt/korvel/korvel\"", false},
        {"Exec=/opt/korvel/korvel AUTO_HIDE", false},
        {"Exec=/OPT/korvel/korvel", false},
        {"Exec=", false},
        {"Exec=   ", false},
        {"Name=x", false},
        {"Exec=/opt/korvel/korvel\nHidden=true", false},
    };
    for (const auto& c : cases) {
        WriteEntry(c.ExecLine);
        EXPECT_EQ(IsAutoRunSet(ExePath), c.Matches) << c.ExecLine;
    }
}

TEST_F(AutoRunTest, ExecOutsideTheEntryGroupDoesNotCount)
{
    fs::create_directories(EntryFile().parent_path());
    test::WriteFileBytes(EntryFile(), "[Desktop Action x]\nExec=/opt/korvel/korvel\n[Desktop Entry]\nName=Korvel\n");
    EXPECT_FALSE(IsAutoRunSet(ExePath));
}

TEST_F(AutoRunTest, PathsTheLauncherWouldSplitAreQuotedAndStillMatch)
{
    // Inside quotes, '$' is written as \\$, '%' as %%, and a backslash as four backslashes.
    // IsAutoRunSet undoes this, so each path still matches.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/o p/korvel", R"(Exec=env GNUTLS_NO_IMPLICIT_INIT=1 "/home/o p/korvel")"},
        {"/opt/$x/100%/korvel", R"(Exec=env GNUTLS_NO_IMPLICIT_INIT=1 "/opt/\\$x/100%%/korvel")"},
        {"/opt/a\\b/korvel", R"(Exec=env GNUTLS_NO_IMPLICIT_INIT=1 "/opt/a\\\\b/korvel")"},
    };
    for (const auto& [path, line] : cases) {
        SetAutoRun(path, true);
        EXPECT_NE(test::ReadFileBytes(EntryFile()).find("\n" + line + "\n"), std::string::npos) << path;
        EXPECT_TRUE(IsAutoRunSet(path)) << path;
    }
}

TEST_F(AutoRunTest, DefaultsToTheConfigFolderInHome)
{
    test::TempDir home;
    test::EnvGuard homeDir("HOME", home.Path().string());
    // An empty XDG_CONFIG_HOME counts as unset, and the entry goes under HOME/.config.
    test::EnvGuard noConfigHome("XDG_CONFIG_HOME", "");

    SetAutoRun(ExePath, true);

    EXPECT_TRUE(fs::exists(home.Path() / ".config" / "autostart" / "Korvel.desktop"));
    EXPECT_TRUE(IsAutoRunSet(ExePath));
}

TEST_F(AutoRunTest, WriteFailureRaisesFailedToSetData)
{
    // A folder where the entry file belongs: refused whoever runs the test.
    fs::create_directories(EntryFile());
    try {
        SetAutoRun(ExePath, true);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'Korvel'");
    }
    // A folder that is not empty where the entry belongs also makes removal throw, so both
    // directions report failure.
    test::WriteFileBytes(EntryFile() / "x", "x");
    EXPECT_THROW(SetAutoRun(ExePath, false), std::runtime_error);
}

TEST_F(AutoRunTest, AFileWhereTheAutostartFolderBelongsFails)
{
    test::WriteFileBytes(FConfig.Path() / "autostart", "not a folder");
    // Setting fails, while checking just reports false and does not throw.
    EXPECT_THROW(SetAutoRun(ExePath, true), std::runtime_error);
    EXPECT_FALSE(IsAutoRunSet(ExePath));
}

}  // namespace
}  // namespace korvel
