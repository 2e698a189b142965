// The key registry and its store: the entry format peers and earlier versions rely on, the rules for reading
// entries that are damaged or incomplete, and writers that share one store.

#include "app/KeyStore.h"
#include "app/KeyRegistry.h"
#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/ProcessState.h"
#include "foundation/SecretScrambler.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace korvel {
namespace {

// Each test gets a fresh folder with a user store that is not shared, a registry over it and a log
// captured in FLog. The log is reset before and after each test, so lines from other tests stay
// out.
class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::ResetForTests();
        TLog::AttachWindowLines(FLog);
        UnloadRequested = false;
    }
    void TearDown() override { TLog::ResetForTests(); }

    std::string StoreText() const { return test::ReadFileBytes(FStore.FileName()); }
    void WriteStore(const std::string& AText) const { test::WriteFileBytes(FStore.FileName(), AText); }
    // An entry value is the JSON in Base64 on a single line.
    static std::string Entry(const std::string& AJson) { return Base64EncodeLine(AJson); }
    // The JSON text of the store's entry ASN.
    std::string EntryJson(const std::string& ASN) const
    {
        // Gives "" for a serial the store does not hold.
        for (const auto& [name, value] : FStore.Entries())
            if (name == ASN)
                return Base64Decode(value);
        return "";
    }

    test::TempDir FDir;
    std::shared_ptr<TLogWindowLines> FLog = std::make_shared<TLogWindowLines>();
    TKeyStore FStore{FDir.Folder(), false};
    std::shared_ptr<TActiveKeys> FKeys = std::make_shared<TActiveKeys>();
    TKeyRegistry FRegistry{FStore, FKeys, false};
};

TPrivateKey FileKey(const std::string& APassword, bool ASavePassword)
{
    TPrivateKey key;
    key.pkIsFile = true;
    key.pkFileName = "/home/user/ключі/Key-6.dat";
    key.pkCreatorName = "Тестовий ЦСК";
    key.pkPassword = APassword;
    key.pkSavePass = ASavePassword;
    key.pkAutoStart = true;
    key.pkLogin = "user";
    return key;
}

// The last figure is a day count; saved, it becomes DURATION "31.12.2029", with the fraction
// dropped.
const TKeyCertificateData Certificate{
    "58E2D9E7F900307B04000000", "Шевченко Тарас Григорович", "ТОВ \"Кобзар\"", "1234567890", "12345678", 47483.5};

TEST_F(KeyStoreTest, SavedRecordIsOneEntryOfBase64JsonWithEveryMemberInOrder)
{
    // Members come out in a fixed order, and the password is written scrambled, never as typed.
    FRegistry.SaveKeyRecord(true, FileKey("pass", true), Certificate);

    const std::string value = FStore.Entries().at(0).second;
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(value),
              "{\"SN\":\"58E2D9E7F900307B04000000\",\"FIO\":\"Шевченко Тарас Григорович\","
              "\"NAME_EDRPOU\":\"ТОВ \\\"Кобзар\\\"\",\"INN\":\"1234567890\",\"EDRPOU\":\"12345678\","
              "\"DURATION\":\"31.12.2029\",\"CREATOR\":\"Тестовий ЦСК\",\"KEY_PATH\":\"/home/user/ключі/Key-6.dat\","
              "\"DEV_IND\":0,\"TYPE_IND\":0,\"KEY_IS_FILE\":true,\"SAVE_PASS\":true,\"TOKEN\":\"\","
              "\"AUTO_START\":true,\"PASSWORD\":\"" +
                  ScrambleSecret("pass") + "\",\"LOGIN\":\"user\"}");
    // The entry's name is the serial, and the [KEY] section opens the file.
    EXPECT_EQ(StoreText().rfind("[KEY]\n58E2D9E7F900307B04000000=", 0), 0u) << StoreText();

    TKeyRegistry reread(FStore, FKeys, false);
    reread.ReadKeyStore();
    ASSERT_EQ(reread.Count(), 1u);
    EXPECT_EQ(reread.Row(0).FIO, Certificate.FullName);
    // Reading back unscrambles the saved password into the key.
    EXPECT_EQ(reread.RecordToPrivateKey("").pkPassword, "pass");
}

TEST_F(KeyStoreTest, EntryNameWinsAndMissingMembersAreWrittenBackEmpty)
{
    // The entry name AAAA overrides the SN inside the JSON.
    WriteStore("[KEY]\nAAAA=" + Entry(R"({"SN":"BBBB","FIO":"Іван"})") + "\n");
    FRegistry.ReadKeyStore();
    ASSERT_EQ(FRegistry.Count(), 1u);
    EXPECT_EQ(FRegistry.Row(0).SN, "AAAA");

    FRegistry.WriteCurrentToStore();
    // Writing back fills each missing member with its empty value; a zero date comes out as
    // 30.12.1899.
    EXPECT_EQ(EntryJson("AAAA"), R"({"SN":"AAAA","FIO":"Іван","NAME_EDRPOU":"","INN":"","EDRPOU":"",)"
                                 R"("DURATION":"30.12.1899","CREATOR":"","KEY_PATH":"","DEV_IND":0,"TYPE_IND":0,)"
                                 R"("KEY_IS_FILE":false,"SAVE_PASS":false,"TOKEN":"","AUTO_START":false,)"
                                 R"("PASSWORD":"","LOGIN":""})");
}

TEST_F(KeyStoreTest, DamagedEntriesAreLoggedAndSkippedWhileTheOthersLoad)
{
    struct Case {
        std::string Name;
        std::string Value;
        std::string LogLine;  // what the log must say of it
    };
    // Bad Base64, non-object JSON and cut-off JSON are logged with their raw value; wrong member
    // types and bad or blank dates are logged with the entry's name.
    const Case cases[] = {
        {"PLAIN", "not base64 at all", "Невірні дані: not base64 at all"},
        {"ARRAY", Entry("[1,2]"), "Невірні дані: " + Entry("[1,2]")},
        {"BROKEN", Entry("{\"SN\":"), "Невірні дані: " + Entry("{\"SN\":")},
        {"BOOL", Entry(R"({"KEY_IS_FILE":"yes"})"), "LoadKey(BOOL): поле KEY_IS_FILE не є логічним значенням"},
        {"INT", Entry(R"({"DEV_IND":"1"})"), "LoadKey(INT): поле DEV_IND не є 32-бітним цілим числом"},
        {"TEXT", Entry(R"({"FIO":7})"), "LoadKey(TEXT): поле FIO не є рядком"},
        {"DATE", Entry(R"({"DURATION":"31.02.2030"})"), "LoadKey(DATE): '31.02.2030' не є правильною датою"},
        {"NO_DATE", Entry(R"({"DURATION":""})"), "LoadKey(NO_DATE): '' не є правильною датою"},
        {"BLANK_DATE", Entry(R"({"DURATION":"  "})"), "LoadKey(BLANK_DATE): '  ' не є правильною датою"},
    };
    // Good entries on both sides of the bad ones show reading goes on after each failure; GOOD2's
    // zero date is accepted.
    std::string text = "[KEY]\nGOOD1=" + Entry(R"({"DURATION":"01.02.2030"})") + "\n";
    for (const Case& c : cases)
        text += c.Name + "=" + c.Value + "\n";
    text += "GOOD2=" + Entry(R"({"DURATION":"30.12.1899","AUTO_START":true})") + "\n";
    WriteStore(text);

    FRegistry.ReadKeyStore();

    ASSERT_EQ(FRegistry.Count(), 2u);
    EXPECT_EQ(FRegistry.Row(0).SN, "GOOD1");
    EXPECT_EQ(FRegistry.Row(1).SN, "GOOD2");
    EXPECT_TRUE(FRegistry.Row(1).AUTO_START);
    const std::string log = FLog->Text();
    for (const Case& c : cases)
        EXPECT_NE(log.find(": " + c.LogLine), std::string::npos) << c.Name << "\n" << log;
    EXPECT_EQ(StoreText(), text) << "damaged entries stay in the file untouched";
}

TEST_F(KeyStoreTest, SavingWithThePasswordNotSavedKeepsThePasswordStoredEarlier)
{
    FRegistry.SaveKeyRecord(true, FileKey("first", true), Certificate);
    // With the password not saved, the row count stays at one and the first scrambled password
    // survives, but SAVE_PASS becomes false.
    FRegistry.SaveKeyRecord(false, FileKey("second", false), Certificate);

    EXPECT_EQ(FRegistry.Count(), 1u);
    EXPECT_NE(EntryJson(Certificate.Serial).find("\"PASSWORD\":\"" + ScrambleSecret("first") + "\""),
              std::string::npos);
    EXPECT_NE(EntryJson(Certificate.Serial).find("\"SAVE_PASS\":false"), std::string::npos);
}

TEST_F(KeyStoreTest, APasswordHandedInWinsOverTheStoredOne)
{
    struct Case {
        bool SavePassword;
        std::string HandedIn;
        std::string Expected;
    };
    // A stored password is used only with SAVE_PASS set and nothing handed in; handed-in text
    // always wins.
    const Case cases[] = {{true, "", "stored"}, {true, "typed", "typed"}, {false, "", ""}, {false, "typed", "typed"}};
    for (const Case& c : cases) {
        TKeyRecord record;
        record.SAVE_PASS = c.SavePassword;
        record.PASSWORD = ScrambleSecret("stored");
        EXPECT_EQ(RecordToPrivateKey(record, c.HandedIn).pkPassword, c.Expected) << c.SavePassword << " " << c.HandedIn;
    }
}

TEST_F(KeyStoreTest, TheUsersStoreIsPrivateAndTheMachinesStoreIsSharedWithItsGroup)
{
    for (const bool shared : {false, true}) {
        const test::TempDir folder;
        const TKeyStore store(folder.Folder(), shared);
        store.WriteEntry("A", "x");
        struct stat info {};
        ASSERT_EQ(::stat(store.FileName().c_str(), &info), 0);
        // Only the permission bits are compared: 0600 for the user's store, 0660 for a shared one.
        EXPECT_EQ(info.st_mode & 0777, shared ? 0660u : 0600u);
    }
}

TEST_F(KeyStoreTest, RemovingAnEntryLeavesTheOthers)
{
    FStore.WriteEntry("A", "1");
    FStore.WriteEntry("B", "2");
    FStore.WriteEntry("C", "3");
    // Names match regardless of case, so "b" removes B, and a name that is missing changes
    // nothing.
    FStore.RemoveEntry("b");
    FStore.RemoveEntry("missing");
    EXPECT_EQ(StoreText(), "[KEY]\nA=1\nC=3\n");
}

// Two programs add keys to one store at the same moment: every entry of both is there afterwards.
TEST_F(KeyStoreTest, ConcurrentWritersInTwoProcessesLoseNoEntry)
{
    // Each of two forked children writes 40 entries through its own TKeyStore; if a writer's
    // rewrite dropped the other's entries, fewer than 80 would remain.
    constexpr int EntriesEach = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        // A failed fork returns -1 and stops the test in the parent.
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            const TKeyStore store(FDir.Folder(), false);
            // _exit skips destructors and atexit handlers, so the child ends without gtest
            // reporting for it.
            for (int i = 0; i < EntriesEach; ++i)
                store.WriteEntry("P" + std::to_string(child) + "_" + std::to_string(i), "v");
            ::_exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that crashed or failed a write would not exit normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(FStore.Entries().size(), 2u * EntriesEach);
}

}  // namespace
}  // namespace korvel
