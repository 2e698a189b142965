// Runs the built korvelctl (KORVELCTL_PATH) the way an operator does.

#include "foundation/SecretScrambler.h"

#include "foundation/Constants.h"
#include "foundation/TextCodec.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::ProcessResult;

// Runs the built tool with these arguments and collects its exit code and output.
ProcessResult RunKorvelctl(const std::vector<std::string>& args)
{
    return test::RunProcess(KORVELCTL_PATH, args);
}

// Enciphering in-process predicts the tool's result: wherever the library throws, the tool must
// exit with 1.
bool CanEncipher(const std::string& secret)
{
    try {
        EncipherStoredSecret(secret);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(KorvelctlSecret, EncipherPrintsOneLineThatDeciphersBack)
{
    // The texts mix Latin letters, Ukrainian letters and digits, and each must survive a round
    // trip through the tool.
    for (const std::string secret :
         {"Secret1", "Секрет: Ґ і Є", "x", "Тест ЇЇ 12345 Києва лист сніг мед хліб", "Таємний ключ: Ґрунт, 2024"}) {
        const ProcessResult run = RunKorvelctl({"secret", "encipher", secret});
        // Refusal is allowed only where the library refuses too.
        if (!CanEncipher(secret)) {
            // Other fixed values than the defaults may turn a byte of these texts into 0x98.
            EXPECT_EQ(run.ExitCode, 1) << secret;
            continue;
        }
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        ASSERT_FALSE(run.Out.empty());
        // The output must be exactly one line: a single trailing newline with no CR or LF inside.
        EXPECT_EQ(run.Out.back(), '\n');
        const std::string line = run.Out.substr(0, run.Out.size() - 1);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(DecipherStoredSecret(line), secret);
        // The tool's line must match the library's own encipherment byte for byte, not merely
        // decipher to the same text.
        EXPECT_EQ(line, EncipherStoredSecret(secret));
    }
}

// A password on the command line is seen by every local user; from a file or standard input it is not, and it gives
// the same line as the argument would.
TEST(KorvelctlSecret, EncipherReadsTheTextFromAFileOrStandardInput)
{
    const std::string secret = "Секрет: Ґ і Є";
    ASSERT_TRUE(CanEncipher(secret));
    // The argument form gives the reference line that the file and standard-input forms must
    // reproduce.
    const std::string expected = RunKorvelctl({"secret", "encipher", secret}).Out;
    ASSERT_EQ(expected, EncipherStoredSecret(secret) + "\n");
    test::TempDir dir;
    // A trailing LF or CRLF is dropped, so all three files give the same line as the argument.
    for (const std::string ending : {"", "\n", "\r\n"}) {
        SCOPED_TRACE("line end of " + std::to_string(ending.size()) + " bytes");
        const std::string file = dir.Folder() + "secret.txt";
        test::WriteFileBytes(file, secret + ending);
        const ProcessResult fromFile = RunKorvelctl({"secret", "encipher", "--file", file});
        EXPECT_EQ(fromFile.ExitCode, 0) << fromFile.Err;
        EXPECT_EQ(fromFile.Out, expected);
        // The shell receives the tool as $0 and the file as $1 and redirects the file to standard
        // input for --file -. exec makes the tool's exit code the process result.
        const ProcessResult fromInput =
            test::RunProcess("/bin/sh", {"-c", "exec \"$0\" secret encipher --file - <\"$1\"", KORVELCTL_PATH, file});
        EXPECT_EQ(fromInput.ExitCode, 0) << fromInput.Err;
        EXPECT_EQ(fromInput.Out, expected);
    }
}

TEST(KorvelctlSecret, EncipherRefusesAnEmptyOrMissingFile)
{
    test::TempDir dir;
    // A file holding only a newline counts as empty.
    test::WriteFileBytes(dir.Path() / "empty.txt", "\n");
    for (const std::string& file : {dir.Folder() + "empty.txt", dir.Folder() + "missing.txt"}) {
        const ProcessResult run = RunKorvelctl({"secret", "encipher", "--file", file});
        // Both files must exit with usage status 2, print nothing on standard output, and name the
        // file on standard error.
        EXPECT_EQ(run.ExitCode, 2) << file;
        EXPECT_TRUE(run.Out.empty());
        EXPECT_NE(run.Err.find(file), std::string::npos) << run.Err;
    }
}

TEST(KorvelctlSecret, DecipherPrintsTheSecret)
{
    const std::string secret = "Ключ 42";
    const ProcessResult run = RunKorvelctl({"secret", "decipher", EncipherStoredSecret(secret)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, secret + "\n");
}

TEST(KorvelctlSecret, RefusesWhatCannotBeEnciphered)
{
    // These characters have no Windows-1251 byte, so the tool must exit 1 and name the code page.
    const ProcessResult run = RunKorvelctl({"secret", "encipher", "中文"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.empty());
    EXPECT_NE(run.Err.find("Windows-1251"), std::string::npos) << run.Err;
}

TEST(KorvelctlSecret, RefusesASecretWhoseEncipheredFormHolds0x98)
{
    // A one-character secret is all tail: the character whose byte XOR the tail mask is 0x98.
    const std::string secret = AnsiToUtf8(std::string(1, static_cast<char>(0x98 ^ constants::StoredSecretTailMask)));
    ASSERT_THROW(EncipherStoredSecret(secret), std::runtime_error);
    const ProcessResult run = RunKorvelctl({"secret", "encipher", secret});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.empty());
    EXPECT_NE(run.Err.find("0x98"), std::string::npos) << run.Err;
}

TEST(KorvelctlSecret, BadUsageExitsWithTwo)
{
    // Each list is malformed: no command, no subcommand, no text, an unknown subcommand, an extra
    // argument, --file without a name, or an unknown command.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{},
                                                                                      {"secret"},
                                                                                      {"secret", "encipher"},
                                                                                      {"secret", "scramble", "x"},
                                                                                      {"secret", "encipher", "a", "b"},
                                                                                      {"secret", "encipher", "--file"},
                                                                                      {"no-such-command"}}) {
        const ProcessResult run = RunKorvelctl(args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Out.empty());
        EXPECT_NE(run.Err.find("usage: korvelctl"), std::string::npos) << run.Err;
    }
}

TEST(KorvelctlSecret, HelpListsTheSecretCommands)
{
    // help must exit 0 and list the encipher command on standard output.
    const ProcessResult run = RunKorvelctl({"help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("korvelctl secret encipher TEXT"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace korvel
