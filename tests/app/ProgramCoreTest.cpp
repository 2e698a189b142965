// The program's life without widgets: start-up in order against real servers, the activation of the keys of the
// start (with and without a password hand-over), the timers' work, the window's smaller commands, and the
// shutdown that tells the server every key is gone.

#include "CoreTestGround.h"

#include "app/PasswordHandover.h"
#include "channel/ServerPeer.h"
#include "foundation/AppConfig.h"
#include "foundation/Base64.h"
#include "foundation/Param.h"

#include "fixtures/CmsVerification.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Each test starts the core through the ground and compares its active keys and the announcements
// the server received against the keys stored before the start.
class ProgramCoreTest : public test::CoreTestGround {
protected:
    // Copies the serials of the core's active keys into a set, so a test can compare them
    // regardless of order; FCore must have been started.
    std::set<std::string> ActiveSerials() const
    {
        const auto serials = FCore->Keys()->Serials();
        return {serials.begin(), serials.end()};
    }
};

TEST_F(ProgramCoreTest, KeysOfTheStoreAreActivatedAnswerTheServerAndAreDeactivatedAtTheEnd)
{
    StoreKey(0, true, true);
    StoreKey(1, false, true);  // no saved password: stays inactive
    StoreKey(2, true, true);
    TProgramCore& core = StartCore();
    // No value means the load ran to its end without asking for a retry; on failure the log is
    // printed beside the assertion.
    EXPECT_EQ(core.TickLoadKeys(), std::nullopt) << FLog->Text();
    EXPECT_TRUE(core.KeysLoaded());

    // Only the two keys with a saved password are identified, in the order they were stored; key 1
    // is never announced.
    const auto identified = Announcements(2);
    EXPECT_EQ(identified, (std::vector<std::pair<std::string, std::string>>{{"IDENTIFY", Key(0).Serial},
                                                                            {"IDENTIFY", Key(2).Serial}}));
    // The count shows all three stored keys, with the two active ones in brackets.
    EXPECT_EQ(core.UpdateStatusBar().Keys, "К-ть ключів: 3 (2)");
    EXPECT_EQ(core.UpdateStatusBar().SessionId, AppConfig().acSessionId);

    // A peer on the server side sends a SIGN request per active key; each reply must be a CMS that
    // verifies against the signing CA and carries the exact text sent.
    const TServerPeer server(false, "test-server");
    for (const std::size_t key : {0u, 2u}) {
        TServerRequest request = TServerRequest::New("SIGN");
        request.Serial = Key(key).Serial;
        request.Data = Base64EncodeLine("Рахунок № 5");
        const auto outcome = server.Request(AppConfig().acSessionId, request, 30s);
        ASSERT_TRUE(outcome.Reply) << FLog->Text();
        const auto verified =
            test::VerifyCms(Base64Decode(outcome.Reply->Data), FEnvironment->SigningCaFile(), FDir.Path());
        EXPECT_TRUE(verified.Verified) << verified.Error;
        EXPECT_EQ(verified.Content, "Рахунок № 5");
    }

    // After unloading and destroying, the two announcements following the IDENTIFY pair must both
    // be DEACTIVATE.
    core.UnloadProgram();
    core.Destroy();
    const auto all = Announcements(4);
    ASSERT_EQ(all.size(), 4u);
    std::set<std::string> deactivated;
    // Starts after the two IDENTIFY entries; a set is used because the deactivations may come in
    // any order.
    for (std::size_t i = 2; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, "DEACTIVATE");
        deactivated.insert(all[i].second);
    }
    EXPECT_EQ(deactivated, (std::set<std::string>{Key(0).Serial, Key(2).Serial}));
}

TEST_F(ProgramCoreTest, KeysLoadedSideBySideAreAnnouncedInTheListsOrderAndTheirFailuresAreLogged)
{
    FEnvironment->MakeKeys(5);  // eight in all
    for (const std::size_t key : {0u, 2u, 3u, 5u, 6u, 7u})
        StoreKey(key, true, true);
    // Key 1 is stored with a wrong password, so its activation fails and it must stay out of the
    // announcements.
    StoreKey(1, true, true, "not the password");
    // A record whose file holds another key: its serial is checked after the key was loaded aside.
    TKeyRecord swapped;
    // The serial is key 4's but the file is key 5's, so loading yields key 5 and the serial check
    // refuses the record; key 5 is still activated through its own record.
    swapped.SN = Key(4).Serial;
    swapped.KEY_PATH = Key(5).File.string();
    swapped.KEY_IS_FILE = true;
    swapped.CREATOR = FEnvironment->AuthorityName();
    swapped.SAVE_PASS = swapped.AUTO_START = true;
    swapped.PASSWORD = ScrambleSecret(FEnvironment->Password());
    UserStore().WriteEntry(swapped.SN, RecordToStoreValue(swapped));

    TProgramCore& core = StartCore();
    core.LoadKeys();
    std::vector<std::string> expected;
    // The expected order is the registry's row order with the two refused keys left out, although
    // the keys are loaded side by side.
    for (std::size_t row = 0; row < core.Registry().Count(); ++row) {
        const std::string serial = core.Registry().Row(row).SN;
        if (serial != Key(1).Serial && serial != Key(4).Serial)
            expected.push_back(serial);
    }
    // Eight stored records less the wrong password and the swapped file leave six.
    ASSERT_EQ(expected.size(), 6u);
    std::vector<std::string> announced;
    for (const auto& [type, serial] : Announcements(6))
        announced.push_back(serial);
    EXPECT_EQ(announced, expected) << FLog->Text();
    EXPECT_EQ(ActiveSerials().size(), 6u);
    EXPECT_TRUE(Logged("ActivateKey: SN ключа не відповідає ключу, який був раніше доданий")) << FLog->Text();
    EXPECT_EQ(ActiveSerials().count(Key(1).Serial), 0u);
}

TEST_F(ProgramCoreTest, TheHandOverActivatesKeysWhosePasswordsAreNotSaved)
{
    struct Case {
        const char* Name;
        std::string Variable;
        std::vector<std::string> Arguments;
        std::set<std::size_t> Active;
        bool Hidden;
    };
    // Only key 1's password is handed over, so key 2, with no saved password, is never activated
    // in any case.
    const std::string handover = EncodePasswordHandover({{Key(1).Serial, FEnvironment->Password()}});
    const Case cases[] = {
        {"nothing handed over", "", {}, {0}, false},
        {"in the environment", handover, {}, {0, 1}, false},
        {"as the first argument", "", {handover}, {0, 1}, false},
        {"AUTO_HIDE", "", {AutoHideArgument}, {0}, true},
        {"AUTO_HIDE and the environment", handover, {AutoHideArgument}, {0, 1}, true},
    };
    StoreKey(0, true, true);
    StoreKey(1, false, false);
    StoreKey(2, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the hand-over variable to its own value for the time of that iteration
        // only.
        const test::EnvGuard variable(HandoverVariable, c.Variable);
        StartCore(c.Arguments).LoadKeys();
        std::set<std::string> expected;
        for (const std::size_t key : c.Active)
            expected.insert(Key(key).Serial);
        EXPECT_EQ(ActiveSerials(), expected) << FLog->Text();
        // The core takes the variable out of its environment once read.
        EXPECT_EQ(std::getenv(HandoverVariable), nullptr) << "the hand-over is not passed on";
        EXPECT_EQ(FCore->StartHidden(), c.Hidden);
        // Keys are activated without any dialog, message or question.
        EXPECT_TRUE(FUser.Seen.empty());
        // The core lets pending events run at least once for every key it activates.
        EXPECT_GE(FUser.PendingEventsProcessed, static_cast<int>(c.Active.size()));
        FUser.PendingEventsProcessed = 0;
        // Stopping the core lets the next case start from a fresh core with the same store.
        StopCore();
    }
}

TEST_F(ProgramCoreTest, AStoredKeyToStartWithAnEmptyPasswordOpensTheDialogAndTheWalkGoesOn)
{
    // An empty saved password opens the key's dialog; the scripted user has no dialog answer
    // queued, so it is cancelled, key 0 stays inactive and key 1 is still activated.
    StoreKey(0, true, true, "");
    StoreKey(1, true, true);
    StartCore().LoadKeys();
    EXPECT_EQ(FUser.Seen, std::vector<std::string>{"dialog: " + Key(0).Serial});
    EXPECT_EQ(ActiveSerials(), std::set<std::string>{Key(1).Serial});
}

TEST_F(ProgramCoreTest, WithoutTheServerTheKeysWaitAndTheRetryIsLogged)
{
    // The port has no listener, so the internet check against API_URL fails.
    const test::ClosedLoopbackPort closed;
    TParam::WriteValue("API_URL", "https://127.0.0.1:" + std::to_string(closed.Port()) + "/");
    StoreKey(0, true, true);
    TProgramCore& core = StartCore();

    // The core asks for a retry, logs the 45-second wait and loads nothing into the registry.
    EXPECT_EQ(core.TickLoadKeys(), TProgramCore::LoadKeysRetry);
    EXPECT_TRUE(Logged("Відсутній інтернет. Повторна спроба загрузки ключів через 45 секунд"));
    EXPECT_FALSE(core.KeysLoaded());
    EXPECT_EQ(core.Registry().Count(), 0u);

    // With the check switched off, the next tick loads the key without reaching the server.
    TParam::SetDisabledCheckInternet(true);  // the check switched off: loads without asking
    EXPECT_EQ(core.TickLoadKeys(), std::nullopt);
    EXPECT_EQ(core.Keys()->Count(), 1u);
}

TEST_F(ProgramCoreTest, TheLogPaneIsEmptiedOnlyOnceItHolds15001Lines)
{
    TProgramCore& core = StartCore();
    FLog->Clear();
    // TakePending after each Append brings the line into the counted pane before the loop tests
    // Count.
    while (FLog->Count() < 15000) {
        FLog->Append("line");
        FLog->TakePending();
    }
    // At exactly 15000 lines the pane is kept; the 15001st line makes the tick clear it.
    EXPECT_FALSE(core.TickClearLog());
    EXPECT_EQ(FLog->Count(), 15000u);
    FLog->Append("line");
    FLog->TakePending();
    EXPECT_TRUE(core.TickClearLog());
    EXPECT_EQ(FLog->Count(), 0u);
}

TEST_F(ProgramCoreTest, CaptionsFollowTheModeAndSwitchingItWaitsForTheNextStart)
{
    struct Case {
        bool Debug;
        bool ServiceClient;
        std::string CaptionEnd;
        std::string ModeItem;
    };
    const Case cases[] = {
        {false, false, "", "Включити режим тест"},
        {true, false, " ТЕСТУВАННЯ", "Включити режим робочий"},
        {true, true, " ТЕСТУВАННЯ (Клієнт для служби)", "Включити режим робочий"},
    };
    for (const Case& c : cases) {
        // The mode is set before each start because the captions are read from the started core.
        TParam::SetDebug(c.Debug);
        TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", c.ServiceClient ? "true" : "false");
        TProgramCore& core = StartCore();
        EXPECT_EQ(core.WindowCaption(), "Korvel " + AppConfig().acAppVersion + c.CaptionEnd);
        EXPECT_EQ(core.ModeItemCaption(), c.ModeItem);
        StopCore();
    }

    TParam::WriteValue("ONLY_CLIENT_FOR_SERVICE", "false");
    TParam::SetDebug(false);
    TProgramCore& core = StartCore();
    // The first SwitchMode is refused and leaves the mode; the second is confirmed and turns test
    // mode on.
    FUser.YesNo = {false, true};
    core.SwitchMode();
    EXPECT_FALSE(TParam::GetDebug());
    core.SwitchMode();
    EXPECT_TRUE(TParam::GetDebug());
    EXPECT_EQ(FUser.Seen.back(), "question: Перевести програму в режим тестування? Необхідно перезапустити програму");
    // The caption keeps the working mode's text because the switch only takes effect at the next
    // start.
    EXPECT_EQ(core.WindowCaption(), "Korvel " + AppConfig().acAppVersion);
}

TEST_F(ProgramCoreTest, TheApplicationIdIsMadeOnceAndKept)
{
    StartCore();
    const std::string appId = TParam::GetAppId();
    // The id is 38 characters long and survives a stop and restart, while the session id is a
    // separate value.
    EXPECT_EQ(appId.size(), 38u);
    StopCore();
    StartCore();
    EXPECT_EQ(TParam::GetAppId(), appId);
    EXPECT_NE(AppConfig().acSessionId, appId);
}

}  // namespace
}  // namespace korvel
