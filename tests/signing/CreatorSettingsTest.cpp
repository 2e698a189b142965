/*
 * Checks how a signer puts an authority's server settings into the scripted signing library. The
 * fixture loads an authority list and initialises the library. Apply runs the settings step for
 * one issuer name, and each test reads the recorded call names and arguments, the log, and the
 * shared certificate-folder flag. The file-store call is made only while that flag is unset.
 * Settings already in force are not applied again, even from another signer, so tests reset the
 * flag or the recorded calls between steps.
 */
#include "SignTestFixture.h"

#include "foundation/Param.h"
#include "foundation/TextCodec.h"
#include "signlib/SignLibrary.h"

#include <thread>

namespace korvel {
namespace {

using test::SignTest;
using test::TFakeCall;
using TArgs = std::vector<std::string>;
using TLines = std::vector<std::string>;

// The first authority has two issuer names and a numeric TSP port, and the second gives its ports
// as strings. The third lacks ports and an OCSP address, so it counts as incomplete.
const std::string SettingsAuthorities = R"([
  {"issuerCNs": ["АЦСК Тест", "Test CA old name"], "cmpAddress": "cmp.test.ua", "tspAddress": "tsp.test.ua",
   "tspAddressPort": 80, "ocspAccessPointAddress": "ocsp.test.ua", "ocspAccessPointPort": "8080"},
  {"issuerCNs": ["Other CA"], "cmpAddress": "cmp.other.ua", "tspAddress": "tsp.other.ua",
   "tspAddressPort": "3180", "ocspAccessPointAddress": "ocsp.other.ua", "ocspAccessPointPort": "3181"},
  {"issuerCNs": ["Half CA"], "cmpAddress": "cmp.half.ua", "tspAddress": "tsp.half.ua"}
])";

// Log lines of a successful apply of the first authority; the CMP and TSP ports both come from
// tspAddressPort.
const TLines AppliedTest = {
    "Встановлення налаштувань АЦСК (АЦСК Тест) - виконано",
    "  Сервер CMP/TSP/OSCP: cmp.test.ua  tsp.test.ua  ocsp.test.ua",
    "  Порт CMP/TSP/OSCP: 80/80/8080",
};
// Log line of any failed apply; it carries no authority name.
const std::string NotApplied = "Встановлення налаштувань АЦСК  - не вдалось виконати";
// The server calls in the order they are made.
const TLines ServerCalls = {"EUSetCMPSettings", "EUSetTSPSettings", "EUSetOCSPSettings", "EUSetProxySettings",
                            "EUSetLDAPSettings"};

class CreatorSettingsTest : public SignTest {
protected:
    void SetUp() override
    {
        SignTest::SetUp();
        LoadList(SettingsAuthorities);
        InitialiseLibrary();
    }

    bool Apply(const std::string& ACreatorName) { return TSignTestAccess::SetCreatorSettings(FSign, ACreatorName); }
    // Puts first the file-store call that leads whenever the certificate-folder flag was unset.
    static TLines WithFileStore(TLines ACalls)
    {
        ACalls.insert(ACalls.begin(), "EUSetFileStoreSettings");
        return ACalls;
    }
    // Arguments of the first recorded call with that name; at() throws if none was made.
    TArgs ArgsOf(const std::string& AName) { return Fake().CallsNamed(AName).at(0).Args; }

    TSign FSign;
};

TEST_F(CreatorSettingsTest, AuthorityServersGoIntoTheLibraryWithTheFileStoreFirst)
{
    ASSERT_FALSE(TParam::GetSetCertificateFolder());

    EXPECT_TRUE(Apply("АЦСК Тест"));

    EXPECT_EQ(Fake().CallNames(), WithFileStore(ServerCalls));
    const std::string folder = (ProgramData() / "Certificates").string();
    // The file store points at the Certificates folder under ProgramData.
    EXPECT_EQ(ArgsOf("EUSetFileStoreSettings"), (TArgs{folder, "0", "1", "0", "0", "0", "1", "3600"}));
    // The CMP call gets its port from tspAddressPort, and the first issuer name converted to the
    // 8-bit code page.
    EXPECT_EQ(ArgsOf("EUSetCMPSettings"), (TArgs{"1", "cmp.test.ua", "80", Utf8ToAnsi("АЦСК Тест")}));
    EXPECT_EQ(ArgsOf("EUSetTSPSettings"), (TArgs{"1", "tsp.test.ua", "80"}));
    EXPECT_EQ(ArgsOf("EUSetOCSPSettings"), (TArgs{"1", "1", "ocsp.test.ua", "8080"}));
    // Proxy and LDAP are sent switched off with empty values.
    EXPECT_EQ(ArgsOf("EUSetProxySettings"), (TArgs{"0", "0", "", "", "", "", "0"}));
    EXPECT_EQ(ArgsOf("EUSetLDAPSettings"), (TArgs{"0", "", "", "0", "", ""}));
    // A successful apply sets the flag, so later applies skip the file store.
    EXPECT_TRUE(TParam::GetSetCertificateFolder());
    EXPECT_EQ(LogLines(), AppliedTest);
}

TEST_F(CreatorSettingsTest, SettingsInForceAreNotAppliedAgainUnderAnyOfTheAuthorityNames)
{
    // Puts the first authority in force, then drains the log and the recorded calls so the next
    // checks see only what follows.
    ASSERT_TRUE(Apply("АЦСК Тест"));
    LogLines();
    Fake().ClearCalls();

    TSign second;
    // A second signer asking under the authority's other issuer name makes no call either. What is
    // in force is therefore tracked per authority entry and across signers.
    EXPECT_FALSE(TSignTestAccess::SetCreatorSettings(second, "Test CA old name"));
    EXPECT_FALSE(Apply("АЦСК Тест"));
    EXPECT_TRUE(Fake().Calls.empty());
    EXPECT_TRUE(LogLines().empty());

    // Another authority takes over for every signer; the file store stays as it was.
    EXPECT_TRUE(TSignTestAccess::SetCreatorSettings(second, "Other CA"));
    // This time there is no file-store call, since the flag is now set.
    EXPECT_EQ(Fake().CallNames(), ServerCalls);
    EXPECT_EQ(ArgsOf("EUSetCMPSettings"), (TArgs{"1", "cmp.other.ua", "3180", "Other CA"}));
    // Switching authority writes the three applied log lines again.
    EXPECT_EQ(LogLines().size(), 3u);
}

TEST_F(CreatorSettingsTest, FileStoreAlreadySetLeavesTheResultToTheOtherCalls)
{
    // With the flag already set, the file-store call is skipped and the result depends only on the
    // five server calls.
    TParam::SetSetCertificateFolder(true);
    Fake().Results["EUSetOCSPSettings"] = EU_ERROR_UNKNOWN;

    EXPECT_FALSE(Apply("АЦСК Тест"));
    EXPECT_EQ(Fake().CallNames(), ServerCalls);
    // One refused server call fails the whole apply.
    EXPECT_EQ(LogLines(), TLines{NotApplied});

    Fake().Results.clear();
    Fake().ClearCalls();
    // The failed attempt did not put the authority in force, so the same name is applied again in
    // full.
    EXPECT_TRUE(Apply("АЦСК Тест"));
    EXPECT_EQ(Fake().CallNames(), ServerCalls);
    EXPECT_EQ(LogLines(), AppliedTest);
}

TEST_F(CreatorSettingsTest, AnyRefusedCallLeavesNoAuthorityInForceButEveryCallIsMade)
{
    // Each pass refuses a different call, from the file store through LDAP.
    for (const auto& refused : WithFileStore(ServerCalls)) {
        TParam::SetSetCertificateFolder(false);
        Fake().Results = {{refused, EU_ERROR_BAD_PARAMETER}};
        Fake().ClearCalls();

        EXPECT_FALSE(Apply("АЦСК Тест")) << refused;
        // The calls after a refused one are still made.
        EXPECT_EQ(Fake().CallNames(), WithFileStore(ServerCalls)) << refused;
        EXPECT_EQ(LogLines(), TLines{NotApplied}) << refused;
        // The file store counts as given, whatever the library answered.
        EXPECT_TRUE(TParam::GetSetCertificateFolder()) << refused;
    }
}

TEST_F(CreatorSettingsTest, UnknownOrIncompleteAuthorityChangesNothing)
{
    // Unknown and empty names return false without a log line.
    EXPECT_FALSE(Apply("Unknown CA"));
    EXPECT_FALSE(Apply(""));
    EXPECT_TRUE(LogLines().empty());

    // An entry with missing settings is logged as a failure but makes no library call.
    EXPECT_FALSE(Apply("Half CA"));
    EXPECT_EQ(LogLines(), TLines{NotApplied});

    EXPECT_TRUE(Fake().Calls.empty());
    // Nothing in this test sets the certificate-folder flag.
    EXPECT_FALSE(TParam::GetSetCertificateFolder());
}

TEST_F(CreatorSettingsTest, ListThatIsNoJsonRaises)
{
    // A list that does not parse makes the apply throw before any library call.
    LoadList("not json");
    EXPECT_THROW(Apply("АЦСК Тест"), std::exception);
    EXPECT_TRUE(Fake().Calls.empty());
}

TEST_F(CreatorSettingsTest, KeysLoadedAtOnceApplyTheirAuthoritiesOneAfterTheOther)
{
    // The flag is set so that each applied round makes exactly the five server calls.
    TParam::SetSetCertificateFolder(true);
    constexpr int Rounds = 20;
    // Each thread has its own signer and switches between the two authorities every round, the
    // second thread starting from the other one.
    auto applyAlternately = [](const std::string& AFirst, const std::string& ASecond) {
        TSign sign;
        for (int round = 0; round < Rounds; ++round)
            TSignTestAccess::SetCreatorSettings(sign, round % 2 ? ASecond : AFirst);
    };
    std::thread one(applyAlternately, "АЦСК Тест", "Other CA");
    std::thread two(applyAlternately, "Other CA", "АЦСК Тест");
    one.join();
    two.join();

    const auto names = Fake().CallNames();
    ASSERT_FALSE(names.empty());
    // The recorded names must form whole groups of the five calls in order. Calls from the two
    // threads mixed within a group would break that pattern.
    ASSERT_EQ(names.size() % ServerCalls.size(), 0u);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], ServerCalls[i % ServerCalls.size()]) << i;
}

}  // namespace
}  // namespace korvel
