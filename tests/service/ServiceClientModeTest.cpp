// The program's core as a client of the real korvelservice (ONLY_CLIENT_FOR_SERVICE), through the scripted user:
// synchronisation of the key states, "*Активація", moving the user's keys to the service, and the commands ending
// with the error shown when the service cannot be reached. The key list is never left disabled.

#include "ServiceGround.h"

#include "app/HttpServiceClient.h"
#include "foundation/TextUtils.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace korvel {
namespace {

// Runs the core in service-client mode against the real service from ServiceGround.
// ONLY_CLIENT_FOR_SERVICE is written after the ground's SetUp, which has already written
// SERVICE_URL to the free port.
class ServiceClientModeTest : public test::ServiceGround {
protected:
    void SetUp() override
    {
        ServiceGround::SetUp();
        TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", "true");
    }

    // The program's core as the window creates it in service-client mode.
    TProgramCore& StartClient()
    {
        // The core is handed a reference to this client, so the client is held in a member rather
        // than a local that would end with this call.
        FClient = std::make_unique<THttpServiceClient>(FUser);
        FCore = std::make_unique<TProgramCore>(FUser, *FClient, std::vector<std::string>{}, FLog);
        // Create runs before the core is returned; the tests then drive loading themselves with
        // TickLoadKeys.
        FCore->Create();
        return *FCore;
    }

    // Keeps only the scripted user's "message: " records, dropping questions and other entries.
    // rfind(prefix, 0) == 0 is a prefix test.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const std::string& seen : FUser.Seen)
            if (seen.rfind("message: ", 0) == 0)
                messages.push_back(seen);
        return messages;
    }

    // A file that cannot be opened streams no characters, so this gives an empty string. The copy
    // test relies on that to compare a target that does not exist yet.
    static std::string FileBytes(const std::string& AFile)
    {
        std::ifstream in(AFile, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::unique_ptr<THttpServiceClient> FClient;
};

// The serial is stored on the service in its own spelling and activated there with a POST. The
// same key is then rewritten in the machine-wide store under its lower-case spelling, and the core
// must still match the two.
TEST_F(ServiceClientModeTest, SynchronisationFindsASerialSpelledInAnotherCaseAndOnlyLogsOneItDoesNotHave)
{
    const std::string serial = Key(0).Serial;
    // Without a letter, lowering the serial changes nothing and the case-insensitive match would
    // go untested.
    ASSERT_NE(AsciiLower(serial), serial) << "the demo key's serial has no letter";
    StoreServiceKey(0, true, false);
    StoreServiceKey(1, true, false);
    StartService();
    std::string answer;
    ASSERT_TRUE(ServiceSend(false, BaseUrl() + serial, answer)) << answer;
    // The user's program keeps the serial in lower case, and does not start the key itself. The rewritten entry
    // comes last in the store.
    ServiceStore().RemoveEntry(serial);
    StoreServiceKey(0, true, false, 365, "*", AsciiLower(serial));

    TProgramCore& core = StartClient();
    ASSERT_EQ(core.TickLoadKeys(), std::nullopt);
    ASSERT_EQ(core.Registry().Count(), 2u);
    // Rows follow store order: row 0 is Key(1), which was never started, and row 1 is the
    // rewritten entry. Row 1 is active because the service reports the same serial, in its other
    // spelling, as active.
    EXPECT_EQ(core.Registry().Row(0).STATE, 0);
    EXPECT_EQ(core.Registry().Row(1).SN, AsciiLower(serial));
    EXPECT_EQ(core.Registry().Row(1).STATE, 1);
    EXPECT_TRUE(core.Keys()->Contains(AsciiLower(serial)));
    EXPECT_EQ(core.Keys()->Count(), 1u);
    // Two rows, one of them active.
    EXPECT_EQ(core.UpdateStatusBar().Keys, "К-ть ключів: 2 (1)");
    // The log lines carry the service's spelling of each serial.
    EXPECT_TRUE(Logged("Синхронізовано (" + Key(1).Serial + "): 1")) << FLog->Text();
    EXPECT_TRUE(Logged("Синхронізовано (" + serial + "): 2")) << FLog->Text();
    EXPECT_TRUE(FUser.KeyListEnabled);
    // The key list was disabled and enabled again at least once during loading, and it ends
    // enabled.
    EXPECT_GE(FUser.KeyListSwitches, 2);
    EXPECT_TRUE(Messages().empty());

    // A key the service holds in its store that this program has not read yet.
    StoreServiceKey(2, false, false);
    // Key 2 was written only after loading. Synchronisation logs it but adds no registry row and
    // no loaded key.
    core.ServiceCommands().SyncStateWithService();
    EXPECT_TRUE(Logged("Синхронізовано (" + Key(2).Serial + "): 3")) << FLog->Text();
    EXPECT_EQ(core.Registry().Count(), 2u);
    EXPECT_EQ(core.Keys()->Count(), 1u);
}

TEST_F(ServiceClientModeTest, ReActivationSkipsExpiredAndPasswordlessRowsAndGoesOnAfterAFailure)
{
    FEnvironment->MakeKeys(1);
    StoreServiceKey(0, true, false, 365, "not the password");  // the service fails to load it
    StoreServiceKey(1, false, false);                          // no saved password
    StoreServiceKey(2, true, false, -1);                       // the certificate ended yesterday
    StoreServiceKey(3, true, false);
    StartService();
    TProgramCore& core = StartClient();
    ASSERT_EQ(core.TickLoadKeys(), std::nullopt);
    ASSERT_EQ(core.Registry().Count(), 4u);

    // Only key 3 has a saved password, a certificate still running and a load that succeeds. The
    // failure on key 0 must not stop the pass before key 3.
    core.ServiceCommands().ReActivateKeys();

    EXPECT_TRUE(Logged("Служба. Не вдалося активувати ключ (" + Key(0).Serial + "): ActivateKey: ")) << FLog->Text();
    EXPECT_TRUE(Logged("Служба. Активація ключа (" + Key(3).Serial + ")")) << FLog->Text();
    EXPECT_EQ(core.Registry().Row(3).STATE, 1);
    EXPECT_TRUE(core.Keys()->Contains(Key(3).Serial));
    EXPECT_EQ(core.Keys()->Count(), 1u);
    // After the pass, the current row is back on the first one.
    EXPECT_EQ(core.Registry().CurrentIndex(), std::optional<std::size_t>(0));
    EXPECT_TRUE(FUser.KeyListEnabled);
    using List = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(ServiceList(),
              (List{{Key(0).Serial, false}, {Key(1).Serial, false}, {Key(2).Serial, false}, {Key(3).Serial, true}}));
    const std::string serviceLog = ServiceLog();
    // The passwordless and the expired rows are skipped before any request is sent. Key 0's POST
    // reaches the service and is answered with 500.
    EXPECT_EQ(serviceLog.find("POST /key/" + Key(1).Serial), std::string::npos) << serviceLog;
    EXPECT_EQ(serviceLog.find("POST /key/" + Key(2).Serial), std::string::npos) << serviceLog;
    EXPECT_NE(serviceLog.find("POST /key/" + Key(0).Serial + " 500"), std::string::npos) << serviceLog;
}

TEST_F(ServiceClientModeTest, TheUsersKeysAreCopiedOnlyWhenTheServiceHasNoStoreYet)
{
    struct Case {
        const char* Name;
        bool UserStore;
        bool ServiceStoreBefore;
        std::string Message;  // "" when the copy goes ahead and the restart is asked
    };
    const std::vector<Case> cases = {
        {"no user store", false, false, "Відсутні ключі для поточно користувача"},
        {"service store exists", true, true, "Неможливо перенести, файл з ключами вже існує для служби"},
        {"copied", true, false, ""},
    };
    // One core serves all cases. Each case removes both store files and clears what the user saw,
    // so no case inherits the last one's state.
    TProgramCore& core = StartClient();
    const std::string target = ServiceStore().FileName();
    const std::string source = UserStore().FileName();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        std::filesystem::remove(target);
        std::filesystem::remove(source);
        FUser.Seen.clear();
        if (test.UserStore)
            StoreKey(0, true, true);
        if (test.ServiceStoreBefore)
            StoreServiceKey(1, true, true);
        // Taken before the command, so a refused copy can be shown to leave the target exactly as
        // it was, empty when absent.
        const std::string serviceBefore = FileBytes(target);

        core.ServiceCommands().CopyKeysToService();

        if (!test.Message.empty()) {
            EXPECT_EQ(FUser.Seen, std::vector<std::string>{"message: " + test.Message});
            EXPECT_EQ(FileBytes(target), serviceBefore);
            continue;
        }
        EXPECT_EQ(FUser.Seen, std::vector<std::string>{"question: Необхідно перезавантажити Korvel та службу? "
                                                       "Виконати перезавантаження служби зараз?"});
        EXPECT_EQ(FileBytes(target), FileBytes(source));
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // The copied store must be readable and writable by owner and group only.
        EXPECT_EQ(info.st_mode & 0777, 0660u);
    }
}

TEST_F(ServiceClientModeTest, CommandsEndWithTheErrorShownWhenTheServiceIsStopped)
{
    StoreServiceKey(0, true, false);
    StoreServiceKey(1, true, false);
    StartService();
    // The service is stopped before the core starts, so every request the core makes fails.
    EXPECT_EQ(StopService().ExitCode, 0);

    TProgramCore& core = StartClient();
    ASSERT_EQ(core.TickLoadKeys(), std::nullopt);
    // Loading ends with a synchronisation, which fails and shows exactly one error box.
    ASSERT_EQ(Messages().size(), 1u) << "the synchronisation at the end of the loading";
    EXPECT_TRUE(FUser.KeyListEnabled);

    // Each failing command adds exactly one message and leaves the key list enabled.
    core.ServiceCommands().ReActivateKeys();
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(FUser.KeyListEnabled);
    EXPECT_EQ(core.Keys()->Count(), 0u);

    core.Registry().SetCurrent(1);
    FUser.YesNo.push_back(true);
    // The user answers yes, yet with the service unreachable the registry keeps both rows and the
    // service store keeps both entries.
    core.Commands().DeleteKey();
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_EQ(core.Registry().Count(), 2u);
    EXPECT_EQ(ServiceStore().Entries().size(), 2u);

    core.ServiceCommands().SyncStateWithService();
    EXPECT_EQ(Messages().size(), 4u);
    EXPECT_TRUE(FUser.KeyListEnabled);
    for (const std::string& message : Messages())
        EXPECT_NE(message, "message: ") << "the error box says what failed";
}

}  // namespace
}  // namespace korvel
