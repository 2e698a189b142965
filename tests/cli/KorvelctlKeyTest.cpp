// korvelctl key and the agent on the key store, run as children over a real Redis server and the real signing
// library: keys added and listed, guarded by the code word, and the saved key activated by an agent started
// without --key, which holds the user's single-instance lock.

#include "fixtures/AgentEnvironment.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "foundation/IniFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <memory>

namespace korvel {
namespace {

using json = nlohmann::json;
using test::ProcessResult;

// Each test gets its own TempDir, and the guards point program data, logs, config and the runtime
// folder inside it, so every korvelctl child that Run starts reads and writes only there. FDir is
// declared before the guards because members are built in declaration order and the guards call
// FDir.Folder().
class KorvelctlKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs after the member guards are built, so the environment is made with the test's
        // variables already in place. It lives under the temp folder and uses the real signing
        // library.
        FEnvironment = std::make_unique<test::AgentEnvironment>(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
        // Two demo keys are made: index 0 and index 1 are the only ones the tests use. Key() uses
        // at(), so any other index throws std::out_of_range.
        FEnvironment->MakeKeys(2);
    }

    const test::DemoKey& Key(std::size_t AIndex) const { return FEnvironment->Keys().at(AIndex); }

    ProcessResult Run(const std::vector<std::string>& AArgs) const { return test::RunProcess(KORVELCTL_PATH, AArgs); }
    // Builds "key add" with the authority name, the key's file and a password file, then appends
    // AFlags. An empty APasswordFile means the environment's own password file, so only a test
    // that wants a failing load passes another file.
    ProcessResult AddKey(std::size_t AIndex, const std::vector<std::string>& AFlags,
                         const std::string& APasswordFile = "") const
    {
        std::vector<std::string> args = {"key",
                                         "add",
                                         "--creator",
                                         FEnvironment->AuthorityName(),
                                         "--file",
                                         Key(AIndex).File.string(),
                                         "--password-file",
                                         APasswordFile.empty() ? FEnvironment->PasswordFile().string() : APasswordFile};
        args.insert(args.end(), AFlags.begin(), AFlags.end());
        return Run(args);
    }
    // Uses EXPECT rather than ASSERT because the helper returns a value. Parsing with exceptions
    // off yields a discarded value on malformed output, so a broken listing fails the caller's
    // size checks instead of throwing.
    json List() const
    {
        const ProcessResult run = Run({"key", "list", "--json"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return json::parse(run.Out, nullptr, false);
    }
    // Writes the code word into registry.ini under the config folder that XDG_CONFIG_HOME names in
    // this fixture. The directories are created first so the ini file has a folder to go into.
    void SetCodeWord(const std::string& ACodeWord) const
    {
        std::filesystem::create_directories(FDir.Path() / "config" / "Tessaro");
        TIniFile(FDir.Folder() + "config/Tessaro/registry.ini").Write("SOFTWARE\\Tessaro", "sa", ACodeWord);
    }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    test::EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    test::EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    // The runtime folder is the test's own folder, so per-user runtime files of the agents started
    // here do not meet those of other runs.
    test::EnvGuard FRuntimeFolder{"XDG_RUNTIME_DIR", FDir.Folder()};
    // Holds the right code word, the same value that SetCodeWord writes in the code-word test.
    // Commands get it through --code-word-env.
    test::EnvGuard FCodeWordVariable{"KORVEL_TEST_CODE_WORD", "Слово"};
    std::unique_ptr<test::AgentEnvironment> FEnvironment;
};

TEST_F(KorvelctlKeyTest, AddedKeysAreListedAndTheAgentActivatesTheOneSavedForTheStart)
{
    // Key 0 is added with a saved password and auto-start, which makes it the key the agent should
    // activate. Key 1 is added with no flags, so its SAVE_PASS stays false.
    const ProcessResult added = AddKey(0, {"--save-password", "--auto-start"});
    ASSERT_EQ(added.ExitCode, 0) << added.Err;
    EXPECT_NE(added.Out.find("Ключ " + Key(0).Serial + " ("), std::string::npos) << added.Out;
    ASSERT_EQ(AddKey(1, {}).ExitCode, 0);

    const json list = List();
    // The entries come back in the order they were added. The checks by index rely on that order.
    ASSERT_EQ(list.size(), 2u) << list;
    EXPECT_EQ(list[0]["SN"], Key(0).Serial);
    EXPECT_EQ(list[0]["SAVE_PASS"], true);
    EXPECT_EQ(list[0]["AUTO_START"], true);
    EXPECT_EQ(list[0]["CREATOR"], FEnvironment->AuthorityName());
    EXPECT_EQ(list[1]["SN"], Key(1).Serial);
    EXPECT_EQ(list[1]["SAVE_PASS"], false);
    // Without --json the list is a table with a tab-separated header line.
    const ProcessResult table = Run({"key", "list"});
    EXPECT_NE(table.Out.find("SN\tВидавець\tКлюч\tСтрок"), std::string::npos) << table.Out;

    // The subscriber is made before the agent starts. Redis pub/sub does not keep messages for
    // later subscribers, so the IDENTIFY sent at start-up would otherwise be lost.
    test::RedisSubscriber identify(FEnvironment->Redis(), "korvel_database_identify");
    test::ChildProcess agent(KORVELCTL_PATH, {"agent"});
    const auto announced = identify.WaitFor(1, 30000);
    // If no message arrives within 30000 ms, the agent's stderr is printed to show why.
    ASSERT_EQ(announced.size(), 1u) << agent.Wait(1000).Err;
    const json envelope = json::parse(announced[0], nullptr, false, false);
    EXPECT_EQ(envelope["message_type"], "IDENTIFY");
    // Only key 0, the auto-start key, is announced.
    EXPECT_EQ(envelope["serial"], Key(0).Serial);

    // One program per user holds the user's keys.
    const ProcessResult second = Run({"agent"});
    // While the first agent runs, a second one exits with 1 and reports that the program is
    // already running.
    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_NE(second.Err.find("Програма вже запущена"), std::string::npos) << second.Err;

    // SIGTERM makes the agent end with code 0, and it publishes DEACTIVATE as the second message
    // on the same channel.
    agent.Signal(SIGTERM);
    const ProcessResult stopped = agent.Wait(30000);
    EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
    const auto all = identify.WaitFor(2, 10000);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(json::parse(all[1], nullptr, false, false)["message_type"], "DEACTIVATE");
    // A further 500 ms wait still finds only two messages, so key 1 was never announced.
    EXPECT_EQ(identify.WaitFor(3, 500).size(), 2u) << "the key that is not saved for the start stays inactive";
}

TEST_F(KorvelctlKeyTest, TheCodeWordGuardsEditingAndRemoving)
{
    ASSERT_EQ(AddKey(0, {}).ExitCode, 0);
    // The stored code word equals FCodeWordVariable's value. The wrong word below differs from it
    // only in the case of its first letter, so the comparison must be case-sensitive to refuse it.
    SetCodeWord("Слово");
    const test::EnvGuard wrong("KORVEL_TEST_WRONG_WORD", "слово");
    struct Case {
        std::vector<std::string> CodeWord;
        int ExitCode;
    };
    // Two refused attempts: no code word at all, and the wrong word. Each must end with 1 and the
    // code-word error message.
    const Case refused[] = {{{}, 1}, {{"--code-word-env", "KORVEL_TEST_WRONG_WORD"}, 1}};
    for (const Case& c : refused) {
        std::vector<std::string> remove = {"key", "remove", Key(0).Serial, "--yes"};
        remove.insert(remove.end(), c.CodeWord.begin(), c.CodeWord.end());
        const ProcessResult run = Run(remove);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_NE(run.Err.find("Невірне кодове слово"), std::string::npos) << run.Err;
        // After each refusal the key is still listed.
        EXPECT_EQ(List().size(), 1u);
    }

    // Edited with the right word: auto-start is now on.
    const ProcessResult edited =
        Run({"key", "edit", Key(0).Serial, "--creator", FEnvironment->AuthorityName(), "--file", Key(0).File.string(),
             "--password-file", FEnvironment->PasswordFile().string(), "--save-password", "--auto-start",
             "--code-word-env", "KORVEL_TEST_CODE_WORD"});
    EXPECT_EQ(edited.ExitCode, 0) << edited.Err;
    EXPECT_EQ(List()[0]["AUTO_START"], true);

    // The file of another key is refused: the entry keeps its key.
    const ProcessResult other =
        Run({"key", "edit", Key(0).Serial, "--creator", FEnvironment->AuthorityName(), "--file", Key(1).File.string(),
             "--password-file", FEnvironment->PasswordFile().string(), "--code-word-env", "KORVEL_TEST_CODE_WORD"});
    // Editing key 0's entry with key 1's file is refused, because the serials differ. KEY_PATH
    // then still points to key 0's file.
    EXPECT_EQ(other.ExitCode, 1);
    EXPECT_NE(other.Err.find("SN ключа не відповідає ключу, який був раніше доданий"), std::string::npos) << other.Err;
    EXPECT_EQ(List()[0]["KEY_PATH"], Key(0).File.string());

    const ProcessResult removed =
        Run({"key", "remove", Key(0).Serial, "--yes", "--code-word-env", "KORVEL_TEST_CODE_WORD"});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Err;
    // Removal with the right word from the environment variable leaves the store empty.
    EXPECT_TRUE(List().empty());
}

TEST_F(KorvelctlKeyTest, AKeyThatDoesNotLoadIsNotAdded)
{
    const std::string wrongPassword = (FDir.Path() / "wrong.txt").string();
    // A password file holding a wrong password makes the key fail to load. Even with
    // --save-password nothing is stored.
    test::WriteFileBytes(wrongPassword, "не той пароль");
    const ProcessResult run = AddKey(0, {"--save-password"}, wrongPassword);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("ключ не додано"), std::string::npos) << run.Err;
    EXPECT_TRUE(List().empty());
}

// A store that cannot be written (a full disk, a file made read-only) makes the addition a failure.
TEST_F(KorvelctlKeyTest, AKeyThatCannotBeSavedIsNotReportedAdded)
{
    const ProcessResult first = AddKey(0, {});
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    const std::string saidBefore = " додано до ";
    // The first addition's stdout ends with " додано до " followed by the store's path and a
    // newline. The path is cut from just after the last such phrase up to the last newline.
    const std::size_t from = first.Out.rfind(saidBefore) + saidBefore.size();
    const std::string store = first.Out.substr(from, first.Out.rfind('\n') - from);
    // Leaving only owner_read on the store makes the second addition's write fail.
    std::filesystem::permissions(store, std::filesystem::perms::owner_read);

    const ProcessResult second = AddKey(1, {});
    EXPECT_EQ(second.ExitCode, 1) << second.Out;
    // The failed addition must not claim success anywhere in stdout.
    EXPECT_EQ(second.Out.find("додано"), std::string::npos) << second.Out;
    // Write permission is restored before listing. The list then shows that the store still holds
    // only the first key.
    std::filesystem::permissions(store, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const json keys = List();
    ASSERT_EQ(keys.size(), 1u) << keys.dump();
}

TEST_F(KorvelctlKeyTest, BadUsageIsRefused)
{
    // In order, the cases are: no subcommand; an unknown subcommand; remove with no serial; list
    // with an extra argument; add with only a file; and remove with both code-word sources at
    // once. Every case must exit with 2 and print the key usage.
    const std::vector<std::vector<std::string>> cases = {
        {"key"},
        {"key", "frob"},
        {"key", "remove"},
        {"key", "list", "extra"},
        {"key", "add", "--file", "a.p12"},
        {"key", "remove", "SN", "--code-word-env", "A", "--code-word-file", "B"},
    };
    for (const auto& args : cases) {
        const ProcessResult run = Run(args);
        EXPECT_EQ(run.ExitCode, 2) << args.size() << " " << run.Err;
        EXPECT_NE(run.Err.find("usage: korvelctl key"), std::string::npos) << run.Err;
    }
}

}  // namespace
}  // namespace korvel
