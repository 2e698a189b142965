/*
 * Tests starting and stopping the signing library wrapper, and its helpers, against the scripted
 * library; Fake() records each call by name with its arguments. InitialLibrary loads and
 * initialises the library, reads and adjusts its mode settings, and fetches the authority list and
 * the container certificates into the program-data folder. Each failing step tested here raises
 * its message and leaves no interface bound. DeInitialLibrary finalises once. The media-list
 * helpers and the TSign destructor reach the library only while it is up.
 */
#include "SignTestFixture.h"

#include "foundation/Param.h"
#include "foundation/TextCodec.h"
#include "signing/LibraryBinding.h"
#include "signing/SignState.h"

#include <functional>
#include <sys/stat.h>

namespace korvel {
namespace {

using test::HttpsServer;
using test::ServerIdentity;
using test::SignTest;

const std::string Initialised = "Ініціалізація бібліотеки підпису - виконано";
const std::string NotInitialised = "Бібліотека підпису не ініціалізована";

class SignLibraryLifecycleTest : public SignTest {
protected:
    std::filesystem::path CertificatesFile() const { return ProgramData() / "Certificates" / "CACertificates.p7b"; }

    static bool StartsWith(const std::string& AText, const std::string& APrefix) { return AText.starts_with(APrefix); }
};

// One way for InitialLibrary to fail: Arrange prepares the fixture or the scripted library, and
// Message is the exact exception text expected.
struct TLoadFailureCase {
    const char* Name;
    std::function<void(SignTest&, test::TFakeSignLibraryScript&)> Arrange;
    const char* Message;
    std::vector<std::string> Calls;  // what the library saw
};

TEST_F(SignLibraryLifecycleTest, FailedStartRaisesItsMessageAndLeavesNothingLoaded)
{
    // When the mode settings can't be read, EUFinalize is called before the error is raised, so
    // the library that was initialised is closed again.
    const TLoadFailureCase cases[] = {
        {"library missing",
         [](SignTest&, test::TFakeSignLibraryScript&) { TParam::WriteValue("SIGN_LIBRARY", "/nonexistent/lib.so"); },
         "EULoadDLL: Помилка при загрузці криптографічної бібліотеки",
         {}},
        {"entry point missing",
         [](SignTest&, test::TFakeSignLibraryScript&) {
             // A library that loads but lacks an entry point fails at the same step as a missing
             // one, before any library call.
             TParam::WriteValue("SIGN_LIBRARY", FAKE_SIGN_LIBRARY_INCOMPLETE);
         },
         "EULoadDLL: Помилка при загрузці криптографічної бібліотеки",
         {}},
        {"initialisation refused",
         [](SignTest&, test::TFakeSignLibraryScript& AFake) { AFake.InitializeResult = EU_ERROR_UNKNOWN; },
         "CPInterface.Initialize: Помилка при загрузці криптографічної бібліотеки",
         {"EUInitialize"}},
        {"mode settings unreadable",
         [](SignTest&, test::TFakeSignLibraryScript& AFake) { AFake.GetModeSettingsResult = EU_ERROR_UNKNOWN; },
         "GetModeSettings: Помилка при загрузці криптографічної бібліотеки",
         {"EUInitialize", "EUGetModeSettings", "EUFinalize"}},
    };
    for (const auto& c : cases) {
        Fake().Reset();
        TParam::WriteValue("SIGN_LIBRARY", FAKE_SIGN_LIBRARY);
        // The path is reset before each Arrange, so only the first two cases replace it.
        c.Arrange(*this, Fake());
        try {
            TSign::InitialLibrary();
            ADD_FAILURE() << c.Name << ": nothing raised";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), std::string(c.Message)) << c.Name;
        }
        EXPECT_EQ(Fake().CallNames(), c.Calls) << c.Name;
        EXPECT_EQ(LibraryInterface(), nullptr) << c.Name;
        EXPECT_EQ(SignState().CPInterface, nullptr) << c.Name;
        EXPECT_TRUE(LogLines().empty()) << c.Name;

        std::vector<std::string> types{"left over"};
        // With nothing loaded, the device-type list is emptied rather than left with its old
        // contents, and the not-initialised line is logged.
        TSign::UpdateDeviceTypeList(types);
        EXPECT_TRUE(types.empty()) << c.Name;
        EXPECT_EQ(LogLines(), std::vector<std::string>{NotInitialised}) << c.Name;

        // A failed start may be tried again.
        Fake().Reset();
        TParam::WriteValue("SIGN_LIBRARY", FAKE_SIGN_LIBRARY);
        // A retry after a failure must succeed, so a failed start leaves nothing that blocks a new
        // one.
        TSign::InitialLibrary();
        EXPECT_NE(SignState().CPInterface, nullptr) << c.Name;
        TSign::ResetForTests();
        LogLines();
    }
}

TEST_F(SignLibraryLifecycleTest, StartSwitchesOffTheLibraryWindowsAndClearsTheOfflineFlagOnlyWhenSet)
{
    for (const int offline : {0, 1}) {
        TSign::ResetForTests();
        Fake().Reset();
        // OfflineMode is the value the mode settings report. Only when it is 1 is
        // EUSetModeSettings called, with 0.
        Fake().OfflineMode = offline;
        TSign::InitialLibrary();

        std::vector<std::string> expected{"EUInitialize", "EUGetModeSettings", "EUSetUIMode"};
        if (offline)
            expected.push_back("EUSetModeSettings");
        EXPECT_EQ(Fake().CallNames(), expected) << offline;
        // Argument 0 switches off the library's own windows on every start.
        EXPECT_EQ(Fake().CallsNamed("EUSetUIMode")[0].Args, std::vector<std::string>{"0"});
        if (offline) {
            EXPECT_EQ(Fake().CallsNamed("EUSetModeSettings")[0].Args, std::vector<std::string>{"0"});
        }
        EXPECT_EQ(SignState().CPInterface, LibraryInterface());
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), Initialised);
    }
}

TEST_F(SignLibraryLifecycleTest, StartRequiresTheCertificateStatusOnlyWhenConfigured)
{
    // An unset value and false both skip the runtime parameter. Only the text true sets
    // OCSPStatusRequired to 1.
    for (const char* required : {"", "false", "true"}) {
        TSign::ResetForTests();
        Fake().Reset();
        if (*required != '\0')
            TParam::WriteValue("OCSP_STATUS_REQUIRED", required);
        TSign::InitialLibrary();

        const auto calls = Fake().CallsNamed("EUSetRuntimeParameter");
        if (std::string(required) == "true") {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].Args, (std::vector<std::string>{"OCSPStatusRequired", "1", "4"}));
        } else {
            EXPECT_TRUE(calls.empty()) << required;
        }
    }
}

TEST_F(SignLibraryLifecycleTest, StartFetchesTheListAndTheCertificatesOnceWhileInitialised)
{
    const std::string list = R"([{"issuerCNs":["АЦСК Тест"]}])";
    // The reply holds a zero byte and a high byte, so the check shows the file is stored byte for
    // byte.
    const std::string certificates("\x30\x82\x00\x01\xff", 5);
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/certs/cas.json", server.Reply(200, list));
    server.Routes().Get("/certs/CACertificates.p7b", server.Reply(200, certificates, "application/octet-stream"));
    server.Start();
    ServeWeb(server);

    TSign::InitialLibrary();
    EXPECT_EQ(SignState().CreatorsJson(), list);
    EXPECT_EQ(test::ReadFileBytes(CertificatesFile()), certificates);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Отримання списку АЦСК  - виконано", Initialised}));
    // Two requests: one for the list and one for the certificate file.
    EXPECT_EQ(server.Recorded().Count(), 2u);

    Fake().ClearCalls();
    // A start while already initialised touches neither the library, the log nor the server.
    TSign::InitialLibrary();
    EXPECT_TRUE(Fake().Calls.empty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(server.Recorded().Count(), 2u);
}

// The service and the users of its group share the machine-wide folder: what either fetches there, under a desktop
// user's umask, the other must be able to replace.
TEST_F(SignLibraryLifecycleTest, WhatItFetchesIntoTheMachineWideFolderIsTheGroupsToWrite)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/certs/cas.json", server.Reply(200, R"([{"issuerCNs":["АЦСК Тест"]}])"));
    server.Routes().Get("/certs/CACertificates.p7b", server.Reply(200, "certificates", "application/octet-stream"));
    server.Start();
    ServeWeb(server);

    // Under umask 022 a plain create would give 0644 files and a 0755 folder. The group-write bits
    // and the setgid folder checked below must therefore be set explicitly. The mask is restored
    // at once.
    const mode_t oldMask = ::umask(022);
    TSign::InitialLibrary();
    ::umask(oldMask);
    const auto mode = [](const std::filesystem::path& APath) {
        struct stat info {};
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits. A failed stat
        // gives 0, so a missing file fails the checks.
        return ::stat(APath.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    EXPECT_EQ(mode(CertificatesFile().parent_path()), 02775u);
    EXPECT_EQ(mode(CertificatesFile()), 0660u);
    EXPECT_EQ(mode(ProgramData() / "CAs.json"), 0660u);
}

TEST_F(SignLibraryLifecycleTest, CertificatesComeFromTheTestServerInTestMode)
{
    HttpsServer production(FCertificates.For(ServerIdentity::Trusted));
    production.Routes().Get("/certs/CACertificates.p7b", production.Reply(200, "production"));
    production.Start();
    HttpsServer testing(FCertificates.For(ServerIdentity::Trusted));
    testing.Routes().Get("/certs/CACertificates.p7b", testing.Reply(200, "test"));
    testing.Start();
    ServeWeb(production);
    ServeTestWeb(testing);
    // Debug mode sends the certificate download to the test server, and the production server
    // records no request.
    TParam::SetDebug(true);

    TSign::GetContainerCertificatesFile();

    EXPECT_EQ(test::ReadFileBytes(CertificatesFile()), "test");
    EXPECT_EQ(production.Recorded().Count(), 0u);
}

TEST_F(SignLibraryLifecycleTest, CertificatesFileIsReplacedOnlyBySuccess)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/certs/CACertificates.p7b", server.Reply(404, "missing"));
    server.Start();
    std::filesystem::create_directories(CertificatesFile().parent_path());
    // A file already in place shows that a 404 reply and an unreachable server both leave it
    // unchanged.
    test::WriteFileBytes(CertificatesFile(), "old");

    ServeWeb(server);
    TSign::GetContainerCertificatesFile();
    EXPECT_EQ(test::ReadFileBytes(CertificatesFile()), "old");

    TParam::WriteValue("WEB_URL", FNoServer.Url(""));
    TSign::GetContainerCertificatesFile();
    EXPECT_EQ(test::ReadFileBytes(CertificatesFile()), "old");
    // Only the unreachable server logs. The line carries a reason after the prefix.
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], "Помилка отримання файлу з усіма сертифікатами: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Помилка отримання файлу з усіма сертифікатами: ").size());
}

TEST_F(SignLibraryLifecycleTest, EndFinalisesOnceAndKeepsTheList)
{
    LoadList(R"([{"issuerCNs":["АЦСК Тест"],"cloud_type":"vchasno"}])");
    InitialiseLibrary();

    // The second call is a no-op: one EUFinalize and one log line. The authority list outlives the
    // library, so IsCloudKey still answers.
    TSign::DeInitialLibrary();
    TSign::DeInitialLibrary();

    EXPECT_EQ(Fake().CallNames(), std::vector<std::string>{"EUFinalize"});
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Вигрузка бібліотеки підпису - виконано"});
    EXPECT_EQ(LibraryInterface(), nullptr);
    EXPECT_TRUE(TSign::IsCloudKey("АЦСК Тест"));
}

TEST_F(SignLibraryLifecycleTest, MediaListsKeepTheNamesReadBeforeAnError)
{
    InitialiseLibrary();
    Fake().MediaTypes = {"PKCS11 A", Utf8ToAnsi("ІІТ Гряда-301")};
    // Enumeration fails after the two listed names. The result keeps the names read before the
    // error, decoded from the library's ANSI text, and drops the old contents. The error is logged
    // with its description and code.
    Fake().EnumFailure = EU_ERROR_MEDIA;
    Fake().ErrorDescription = Utf8ToAnsi("Помилка носія");

    std::vector<std::string> types{"left over"};
    TSign::UpdateDeviceTypeList(types);

    EXPECT_EQ(types, (std::vector<std::string>{"PKCS11 A", "ІІТ Гряда-301"}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"UpdateDeviceTypeList: Помилка носія (20)"});
    // Three enumeration calls: two names, then the failing one.
    EXPECT_EQ(Fake().CallsNamed("EUEnumKeyMediaTypes").size(), 3u);
    EXPECT_EQ(Fake().CallsNamed("EUGetErrorLangDesc")[0].Args, (std::vector<std::string>{"20", "1"}));

    Fake().ClearCalls();
    Fake().MediaDevices = {Utf8ToAnsi("Токен №1")};
    std::vector<std::string> devices;
    TSign::UpdateDeviceList(3, devices);
    EXPECT_EQ(devices, std::vector<std::string>{"Токен №1"});
    EXPECT_EQ(LogLines(), std::vector<std::string>{"UpdateDeviceList: Помилка носія (20)"});
    // Each enumeration call passes the requested device type with an index; the second asks for
    // index 1 of type 3.
    EXPECT_EQ(Fake().CallsNamed("EUEnumKeyMediaDevices")[1].Args, (std::vector<std::string>{"3", "1"}));

    Fake().EnumFailure = 0;
    // Once enumeration succeeds the list is rebuilt with the same single device, and nothing is
    // logged.
    TSign::UpdateDeviceList(3, devices);
    EXPECT_EQ(devices, std::vector<std::string>{"Токен №1"});
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SignLibraryLifecycleTest, MediaListsWithoutLibraryStayEmpty)
{
    std::vector<std::string> devices{"left over"};
    TSign::UpdateDeviceList(0, devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{NotInitialised});
}

TEST_F(SignLibraryLifecycleTest, DestroyReleasesTheKeyThenTheContextOnlyWhileTheLibraryIsUp)
{
    InitialiseLibrary();
    int context = 0, key = 0;
    {
        // A signer without handles frees nothing when destroyed.
        TSign unused;
    }
    EXPECT_TRUE(Fake().Calls.empty());

    {
        TSign sign;
        // With both handles set, destruction frees the private key first, then the context.
        TSignTestAccess::SetHandles(sign, &context, &key);
    }
    EXPECT_EQ(Fake().CallNames(), (std::vector<std::string>{"EUCtxFreePrivateKey", "EUCtxFree"}));

    auto sign = std::make_unique<TSign>();
    TSignTestAccess::SetHandles(*sign, &context, &key);
    // After finalising, the destructor skips both frees even though the handles are still set.
    TSign::DeInitialLibrary();
    Fake().ClearCalls();
    sign.reset();
    EXPECT_TRUE(Fake().Calls.empty());
}

}  // namespace
}  // namespace korvel
