// The key commands through a scripted user, with real keys, the real signing library and a real Redis server: what
// is asked, what is shown and logged, what the registry and the store hold afterwards, and what the server hears.

#include "CoreTestGround.h"

#include <algorithm>
#include <functional>

namespace korvel {
namespace {

using test::ScriptedUserInterface;

// Seen, from the scripted user, records each prompt in order as "kind: text", such as "message:
// ..." or "dialog: <serial>".
class KeyCommandsTest : public test::CoreTestGround {
protected:
    // Loading activates stored keys marked for auto-start, so such a key is already active on
    // return.
    TProgramCore& LoadedCore()
    {
        TProgramCore& core = StartCore();
        core.LoadKeys();
        return core;
    }
    // A dialog answer that puts the key AIndex with APassword into the settings.
    ScriptedUserInterface::DialogAnswer Choose(std::size_t AIndex, const std::string& APassword,
                                               bool ASavePassword = false)
    {
        const TPrivateKey settings = KeySettings(AIndex, APassword, ASavePassword);
        // The settings are copied into the lambda, so it outlives this call; the scripted user
        // applies it to the dialog's key.
        return [settings](TPrivateKey& AKey) { AKey = settings; };
    }
    std::size_t StoreEntries() const { return UserStore().Entries().size(); }
    bool Asked(const std::string& AText) const
    {
        return std::find(FUser.Seen.begin(), FUser.Seen.end(), AText) != FUser.Seen.end();
    }
    bool AskedAnything(const std::string& APrefix) const
    {
        // rfind(APrefix, 0) == 0 is a starts-with test.
        return std::any_of(FUser.Seen.begin(), FUser.Seen.end(),
                           [&](const std::string& seen) { return seen.rfind(APrefix, 0) == 0; });
    }
};

// Each command meets a wrong code word that differs only in case. Only editing and deleting ask
// for it and refuse, and no command changes the registry or the store.
TEST_F(KeyCommandsTest, TheCodeWordGuardsOnlyEditingAndDeleting)
{
    struct Case {
        const char* Name;
        std::function<void(TKeyCommands&)> Command;
        bool Guarded;
    };
    const Case cases[] = {
        {"+", [](TKeyCommands& c) { c.AddKey(); }, false},
        {"...", [](TKeyCommands& c) { c.EditKey(); }, true},
        {"-", [](TKeyCommands& c) { c.DeleteKey(); }, true},
        {"Активація", [](TKeyCommands& c) { c.ActivateKey(); }, false},
        {"Деактивація", [](TKeyCommands& c) { c.DeactivateKey(); }, false},
    };
    StoreKey(0, false, false);
    SetCodeWord("Слово");
    TProgramCore& core = LoadedCore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FUser.Seen.clear();
        FUser.Inputs = {std::string("слово")};  // wrong case: refused
        c.Command(core.Commands());
        EXPECT_EQ(Asked("input: Кодове слово / Введіть кодове слово"), c.Guarded);
        EXPECT_EQ(Asked("message: Невірне кодове слово"), c.Guarded);
        // Even for delete, a refused word must leave the row and its store entry in place.
        EXPECT_EQ(core.Registry().Count(), 1u);
        EXPECT_EQ(StoreEntries(), 1u);
    }

    FUser.Seen.clear();
    FUser.Inputs = {std::string("Слово")};
    core.Commands().DeleteKey();  // the right word: the question comes, answered No
    EXPECT_TRUE(Asked("question: Ви дійсно хочете видалити ключ " + Key(0).Serial + "?"));
    EXPECT_EQ(core.Registry().Count(), 1u);
}

TEST_F(KeyCommandsTest, TheSettingsDialogIsSkippedOnlyWithAPasswordToUseForAnActivation)
{
    struct Case {
        bool SavePassword;
        bool Unattended;
        std::string Password;
        bool CheckOnly;
        bool DialogShown;
    };
    // Only a non-empty password, with either a saved password or an unattended run, and not a
    // check-only call, skips the dialog.
    const Case cases[] = {
        {true, false, "x", false, false}, {false, true, "x", false, false}, {false, false, "x", false, true},
        {true, true, "", false, true},    {true, true, "x", true, true},
    };
    TProgramCore& core = LoadedCore();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.SavePassword << c.Unattended << c.Password << c.CheckOnly);
        FUser.Seen.clear();
        // A non-empty Password in the table means the environment's real password is passed, so a
        // skipped dialog leads to a real activation.
        TPrivateKey key = KeySettings(0, c.Password.empty() ? "" : FEnvironment->Password(), c.SavePassword);
        core.Commands().ConnectKey("", key, c.CheckOnly, false, c.Unattended);
        EXPECT_EQ(AskedAnything("dialog: "), c.DialogShown);
        EXPECT_EQ(core.Keys()->Contains(Key(0).Serial), !c.DialogShown) << "a cancelled dialog activates nothing";
        // Cleared between cases so Contains reflects only the current case.
        core.Commands().DeactivateAllKeys();
    }
}

TEST_F(KeyCommandsTest, ActivationWithASavedPasswordAsksNothingAndASecondOneIsRefused)
{
    // Key 0 has a saved password and key 1 has none; activating row 0 asks nothing, sets its STATE
    // to 1 and publishes one IDENTIFY with its serial.
    StoreKey(0, true, false);
    StoreKey(1, false, false);
    TProgramCore& core = LoadedCore();

    core.Commands().ActivateKey();  // the first row
    EXPECT_TRUE(FUser.Seen.empty());
    EXPECT_TRUE(core.Keys()->Contains(Key(0).Serial));
    EXPECT_EQ(core.Registry().Current().STATE, 1);
    EXPECT_EQ(Announcements(1), (std::vector<std::pair<std::string, std::string>>{{"IDENTIFY", Key(0).Serial}}));

    // A second activation of the same row is only logged; the active count stays at one.
    core.Commands().ActivateKey();
    EXPECT_TRUE(Logged("ActivateKey: Ключ " + Key(0).Serial + " вже був активований"));
    EXPECT_EQ(core.Keys()->Count(), 1u);

    // Without a saved password the dialog opens with the password empty; its "Ок" activates.
    core.Registry().SetCurrent(1);
    FUser.Dialogs = {Choose(1, FEnvironment->Password())};
    core.Commands().ActivateKey();
    ASSERT_EQ(FUser.DialogKeys.size(), 1u);
    // The dialog receives the key with an empty password; the scripted answer then fills in the
    // real one.
    EXPECT_EQ(FUser.DialogKeys[0].pkPassword, "");
    EXPECT_EQ(FUser.Seen.back(), "dialog: " + Key(1).Serial);
    EXPECT_TRUE(core.Keys()->Contains(Key(1).Serial));
    // The text gives rows, then active keys in brackets: two rows, both active.
    EXPECT_EQ(core.UpdateStatusBar().Keys, "К-ть ключів: 2 (2)");
}

TEST_F(KeyCommandsTest, EditingIsRefusedForAnActiveKeyAndForTheFileOfAnotherKey)
{
    // An auto-start key with a saved password is active after loading, so editing must be refused
    // until it is deactivated.
    StoreKey(0, true, true);
    TProgramCore& core = LoadedCore();
    ASSERT_TRUE(core.Keys()->Contains(Key(0).Serial));

    core.Commands().EditKey();
    EXPECT_EQ(FUser.Seen,
              std::vector<std::string>{"message: Для редагування необхідно деактивувати ключ " + Key(0).Serial});

    core.Commands().DeactivateKey();
    const std::string storedBefore = UserStore().Entries().at(0).second;
    // After deactivation the dialog is answered with key 1's file. The serial check rejects it, so
    // the row keeps key 0's path and its stored entry is unchanged byte for byte.
    FUser.Dialogs = {Choose(1, FEnvironment->Password())};
    core.Commands().EditKey();
    EXPECT_TRUE(Logged("ActivateKey: SN ключа не відповідає ключу, який був раніше доданий"));
    EXPECT_EQ(core.Registry().Current().KEY_PATH, Key(0).File.string());
    EXPECT_EQ(UserStore().Entries().at(0).second, storedBefore);
}

TEST_F(KeyCommandsTest, AddingChecksAndSavesTheKeyWithoutActivatingIt)
{
    TProgramCore& core = LoadedCore();
    FUser.Dialogs = {Choose(0, FEnvironment->Password(), true)};
    core.Commands().AddKey();  // an empty list does not stop the first key

    ASSERT_EQ(core.Registry().Count(), 1u);
    // Adding reads the certificate, giving the row an expiry above 0 and a holder name, yet it
    // stays at STATE 0 with no active key.
    const TKeyRecord row = core.Registry().Current();
    EXPECT_EQ(row.SN, Key(0).Serial);
    EXPECT_EQ(row.STATE, 0);
    EXPECT_TRUE(row.SAVE_PASS);
    EXPECT_GT(row.DURATION, 0);
    EXPECT_FALSE(row.FIO.empty());
    EXPECT_EQ(core.Keys()->Count(), 0u);
    EXPECT_EQ(StoreEntries(), 1u);

    // The same certificate again: a second row, still one entry in the store.
    FUser.Dialogs = {Choose(0, FEnvironment->Password(), true)};
    core.Commands().AddKey();
    EXPECT_EQ(core.Registry().Count(), 2u);
    // The store is keyed by serial, so the second row writes the same entry again.
    EXPECT_EQ(StoreEntries(), 1u);
    EXPECT_EQ(core.UpdateStatusBar().Keys, "К-ть ключів: 2 (0)");
}

TEST_F(KeyCommandsTest, DeletingAnActiveKeyDeactivatesItFirst)
{
    // Key 0 auto-starts and is announced on loading; the single Yes answers the delete question.
    StoreKey(0, true, true);
    StoreKey(1, false, false);
    TProgramCore& core = LoadedCore();
    ASSERT_EQ(Announcements(1).size(), 1u);

    FUser.YesNo = {true};
    core.Commands().DeleteKey();

    // Deleting the active key publishes DEACTIVATE for it, then removes its row and store entry,
    // leaving key 1 alone.
    EXPECT_EQ(Announcements(2).back(), std::make_pair(std::string("DEACTIVATE"), Key(0).Serial));
    EXPECT_FALSE(core.Keys()->Contains(Key(0).Serial));
    ASSERT_EQ(core.Registry().Count(), 1u);
    EXPECT_EQ(core.Registry().Current().SN, Key(1).Serial);
    EXPECT_EQ(UserStore().Entries().size(), 1u);
    EXPECT_EQ(UserStore().Entries().at(0).first, Key(1).Serial);
}

TEST_F(KeyCommandsTest, WithoutRowsTheCommandsOnARowAskForOne)
{
    // With no rows, each of the four row commands stops at the same message.
    TProgramCore& core = LoadedCore();
    core.Commands().EditKey();
    core.Commands().DeleteKey();
    core.Commands().ActivateKey();
    core.Commands().DeactivateKey();
    EXPECT_EQ(FUser.Seen, std::vector<std::string>(4, "message: Виберіть ключ"));
}

TEST_F(KeyCommandsTest, AStoreThatCannotBeWrittenIsReportedToTheUser)
{
    StoreKey(1, false, false);
    // Read permission remains, so loading still works, but adding key 0 cannot write; the user
    // sees the message and the file keeps its one entry.
    std::filesystem::permissions(UserStore().FileName(), std::filesystem::perms::owner_read);
    TProgramCore& core = LoadedCore();
    FUser.Dialogs = {Choose(0, FEnvironment->Password())};
    core.Commands().AddKey();
    EXPECT_EQ(FUser.Seen.back(), "message: Unable to write to " + UserStore().FileName());
    EXPECT_EQ(UserStore().Entries().size(), 1u);
}

}  // namespace
}  // namespace korvel
