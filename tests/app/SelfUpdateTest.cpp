// The self-update end to end: a local HTTPS server answers the update request with a zip archive
// made on the spot, the executables of a folder of their own are swapped, and a stand-in program
// records how the new instance was started.

#include "CoreTestGround.h"

#include "app/AutoUpdateLoop.h"
#include "app/PasswordHandover.h"
#include "app/SelfUpdate.h"
#include "app/UpdatePackageManifest.h"
#include "foundation/AppConfig.h"
#include "foundation/Param.h"
#include "foundation/ProcessInfo.h"

#include "fixtures/AnswerGate.h"
#include "fixtures/HttpsServer.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/ZipMaker.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <elf.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;
using Entries = ZipEntries;

// The old programs are small shell scripts, so any swap or restore can be seen by comparing
// content.
const std::string OldProgram = "#!/bin/sh\n# the old program\nexit 0\n";
const std::string OldService = "#!/bin/sh\n# the old service\nexit 0\n";
// Logged as soon as the server offers an update, before the package is checked.
const std::string NewVersionLine = "Доступна нова версія. Буде виконано оновлення програми";

// A detached CMS signature of AContent (DER) by the certificate and key of AIdentity.
std::string SignDetached(const std::string& AContent, const CertificateFiles& AIdentity)
{
    // Reads the PEM certificate and key, signs the content with CMS_DETACHED so it is not embedded
    // and CMS_BINARY so its bytes are signed unchanged, then writes the result as DER into a
    // memory BIO.
    BIO* certFile = BIO_new_file(AIdentity.Certificate.c_str(), "r");
    BIO* keyFile = BIO_new_file(AIdentity.PrivateKey.c_str(), "r");
    X509* certificate = PEM_read_bio_X509(certFile, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    BIO* content = BIO_new_mem_buf(AContent.data(), static_cast<int>(AContent.size()));
    CMS_ContentInfo* cms = CMS_sign(certificate, key, nullptr, content, CMS_DETACHED | CMS_BINARY);
    BIO* out = BIO_new(BIO_s_mem());
    std::string der;
    // The DER is copied only when both signing and serialising succeeded; any failure leaves it
    // empty and ends in the throw below.
    if (cms != nullptr && i2d_CMS_bio(out, cms) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        der.assign(data, static_cast<std::size_t>(size));
    }
    // Every OpenSSL object is freed on both paths; the free functions accept null, so a failed
    // read or sign needs no separate branch.
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    BIO_free(content);
    EVP_PKEY_free(key);
    X509_free(certificate);
    BIO_free(keyFile);
    BIO_free(certFile);
    if (der.empty())
        throw std::runtime_error("CMS_sign");
    return der;
}

// The running version with its last number moved by ADelta.
std::string VersionBeside(int ADelta)
{
    std::string version = GetAppVersion();
    const std::size_t dot = version.rfind('.');
    return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) + ADelta);
}

// A package as the maker makes it: the files, a manifest naming AVersion and their SHA-256, and
// the manifest's detached signature by ASigner.
Entries SignedPackage(const Entries& AFiles, const std::string& AVersion, const CertificateFiles& ASigner)
{
    const std::string manifest = WriteUpdatePackageManifest(AVersion, AFiles);
    Entries package = AFiles;
    package.emplace_back("manifest.json", manifest);
    package.emplace_back("manifest.json.p7s", SignDetached(manifest, ASigner));
    return package;
}

// The largest memory this process has held so far, in bytes.
long PeakMemory()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is counted in kilobytes on Linux, so it is scaled to bytes.
    return usage.ru_maxrss * 1024L;
}

class SelfUpdateTest : public CoreTestGround {
protected:
    // Builds a second TLS authority and an HTTPS server of its own for updates, points the
    // program's settings at it, and lays out an install folder holding the two old programs with
    // different modes.
    void SetUp() override
    {
        CoreTestGround::SetUp();
        fs::create_directories(FDir.Path() / "update-tls");
        FTlsFiles = std::make_unique<TestCertificates>(FDir.Path() / "update-tls");
        FServerBox = std::make_unique<HttpsServer>(FTls().For(ServerIdentity::Trusted));
        FServer().Routes().Get("/korvel/download",
                               [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
                                   {
                                       std::lock_guard lock(FServerLock);
                                       FAsked.emplace_back(ARequest.params.begin(), ARequest.params.end());
                                   }
                                   // Blocks here while a test keeps the gate closed.
                                   FGate.Pass();
                                   // Status and body are read only after the gate, so an Answer
                                   // given while the request waited is the one sent.
                                   std::lock_guard lock(FServerLock);
                                   AResponse.status = FStatus;
                                   AResponse.set_content(FBody, "application/zip");
                               });
        FServer().Start();
        // The trust file holds both the environment's CA and the update server's CA, so the key
        // servers and the update server are accepted together.
        WriteFileBytes(FDir.Path() / "trusted.pem",
                       ReadFileBytes(FEnvironment->TlsCaFile()) + ReadFileBytes(FTls().CaFile()));
        TParam::WriteValue("TLS_CA_FILE", (FDir.Path() / "trusted.pem").string());
        PointWebServerAt(FServer().Url(""));
        TParam::WriteValue("WEB_TEST_URL", FServer().Url(""));
        fs::create_directories(FInstall);
        PlaceFile(FInstall / "korvel", OldProgram, 0755);
        PlaceFile(FInstall / "korvelservice", OldService, 0750);
        AppConfig() = {GetAppVersion(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"};
        // Log lines reach FLog, which LogLines and LoggedLine read.
        TLog::AttachWindowLines(FLog);
    }

    void TearDown() override
    {
        // The gate is opened first so a held handler can return before the ground stops the
        // server.
        FGate.Open();
        CoreTestGround::TearDown();
    }

    static void PointWebServerAt(const std::string& AUrl)
    {
        // Both addresses are set, so the working and the test mode ask the same server.
        TParam::WriteValue("WEB_URL", AUrl);
        TParam::WriteValue("WEB_TEST_URL", AUrl);
    }

    void ClearLog()
    {
        // Pending lines are taken before clearing, so none of them reappears in the next case's
        // log.
        FLog->TakePending();
        FLog->Clear();
    }

    static void PlaceFile(const fs::path& APath, const std::string& AContent, int AMode)
    {
        WriteFileBytes(APath, AContent);
        // Sets the exact mode, which the tests expect the new programs and the backups to keep.
        fs::permissions(APath, fs::perms(AMode));
    }

    void Answer(int AStatus, std::string ABody)
    {
        // Locked because the handler reads these fields on the server's thread.
        std::lock_guard lock(FServerLock);
        FStatus = AStatus;
        FBody = std::move(ABody);
    }
    std::vector<std::map<std::string, std::string>> Asked()
    {
        std::lock_guard lock(FServerLock);
        return FAsked;
    }

    TSelfUpdate MakeUpdate(std::shared_ptr<TActiveKeys> AKeys = std::make_shared<TActiveKeys>(),
                           bool AServiceClient = false, fs::path AExePath = {})
    {
        // The host's first member is left empty here, unlike MakeQueuedUpdate; every unload the
        // update asks for is counted in FUnloads.
        return TSelfUpdate(FUser, std::move(AKeys), AServiceClient,
                           (AExePath.empty() ? FInstall / "korvel" : AExePath).string(),
                           TSelfUpdateHost{{}, [this] { ++FUnloads; }});
    }

    // The same, with its steps for the owner's thread queued for the test's thread to run.
    TSelfUpdate MakeQueuedUpdate()
    {
        // Steps meant for the owner's thread are queued and signalled instead, so the test decides
        // when they run.
        return TSelfUpdate(FUser, std::make_shared<TActiveKeys>(), false, (FInstall / "korvel").string(),
                           TSelfUpdateHost{[this](std::function<void()> AStep) {
                                               std::lock_guard lock(FOwnerLock);
                                               FOwnerSteps.push_back(std::move(AStep));
                                               FOwnerStepQueued.notify_all();
                                           },
                                           [this] { ++FUnloads; }});
    }
    // Runs the next step queued for the owner's thread on this one, once it comes.
    bool RunOwnerStep()
    {
        std::unique_lock lock(FOwnerLock);
        // Waits up to 30 seconds for a step; false means none was queued in that time.
        if (!FOwnerStepQueued.wait_for(lock, std::chrono::seconds(30), [this] { return !FOwnerSteps.empty(); }))
            return false;
        const std::function<void()> step = std::move(FOwnerSteps.front());
        FOwnerSteps.pop_front();
        // The lock is released before the step runs, so the step can queue another without
        // deadlocking.
        lock.unlock();
        step();
        return true;
    }

    static std::string StandIn() { return ReadFileBytes(UPDATE_STANDIN_PATH); }

    // What the stand-in recorded, once it has run.
    std::vector<std::string> Recorded(int ATimeoutMs = 10000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!fs::exists(FRecord) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> lines;
        std::ifstream in(FRecord);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The folder's files with their content, backups under "backup of " + the file.
    std::map<std::string, std::string> InstallFolder() const
    {
        // A backup is the base name followed by eight digits, an underscore, six digits and
        // ".exe"; mapping it to "backup of " + name makes the result independent of when the test
        // ran.
        static const std::regex backup(R"((korvel|korvelservice)\d{8}_\d{6}\.exe)");
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(FInstall)) {
            std::string name = entry.path().filename().string();
            std::smatch match;
            if (std::regex_match(name, match, backup))
                name = "backup of " + match[1].str();
            files[name] = ReadFileBytes(entry.path());
        }
        return files;
    }
    std::map<std::string, std::string> Untouched() const
    {
        return {{"korvel", OldProgram}, {"korvelservice", OldService}};
    }
    int BackupMode(const std::string& AName) const
    {
        // Gives the permission bits of the first backup of AName, or -1 when there is none.
        for (const auto& entry : fs::directory_iterator(FInstall))
            if (std::regex_match(entry.path().filename().string(), std::regex(AName + R"(\d{8}_\d{6}\.exe)")))
                return static_cast<int>(fs::status(entry.path()).permissions());
        return -1;
    }

    // The log pane's lines without their stamps; a line without one is marked.
    std::vector<std::string> LogLines() const
    {
        // A stamp is a date, a time with milliseconds and ": " at the start of a line; other lines
        // get the "[unstamped] " prefix so they fail exact comparisons.
        static const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}: )");
        std::vector<std::string> lines;
        std::istringstream text(FLog->Text());
        for (std::string line; std::getline(text, line);) {
            // A trailing carriage return is dropped so lines compare equal whatever line endings
            // the pane uses.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::smatch match;
            lines.push_back(std::regex_search(line, match, stamp) && match.position() == 0 ? match.suffix().str()
                                                                                           : "[unstamped] " + line);
        }
        return lines;
    }
    bool LoggedLine(const std::string& ALine) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), ALine) != lines.end();
    }

    const TestCertificates& FTls() const { return *FTlsFiles; }
    HttpsServer& FServer() { return *FServerBox; }

    std::unique_ptr<TestCertificates> FTlsFiles;
    // Open unless a test holds the server's answers; it outlives the server's handlers.
    AnswerGate FGate{false};
    std::unique_ptr<HttpsServer> FServerBox;
    std::mutex FServerLock;
    // Until a test calls Answer the server replies 404, which the update treats as no new version.
    int FStatus = 404;
    std::string FBody;
    std::vector<std::map<std::string, std::string>> FAsked;
    fs::path FInstall = FDir.Path() / "install";
    fs::path FRecord = FDir.Path() / "standin-record";
    EnvGuard FRecordVariable{"KORVEL_STANDIN_RECORD", FRecord.string()};
    // Redirects the documents folder into the temporary folder, where the manual check places its
    // installer.
    EnvGuard FDocuments{"XDG_DOCUMENTS_DIR", FDir.Folder() + "documents"};
    int FUnloads = 0;
    std::mutex FOwnerLock;
    std::condition_variable FOwnerStepQueued;
    std::deque<std::function<void()>> FOwnerSteps;
};

TEST_F(SelfUpdateTest, APackageSwapsBothProgramsAndStartsTheNewOneWithTheUnsavedPasswords)
{
    // Key 0 has a saved password; keys 1 and 2 do not and are activated only through the hand-over
    // below.
    StoreKey(0, true, true);
    StoreKey(1, false, false);
    StoreKey(2, false, false);
    const THandoverList typedIn = {{Key(1).Serial, FEnvironment->Password()},
                                   {Key(2).Serial, FEnvironment->Password()}};
    // The keys are loaded with the authority list of the maker's web server; the update comes from another.
    PointWebServerAt(FEnvironment->WebUrl());
    StartCore({EncodePasswordHandover(typedIn)}).LoadKeys();
    ASSERT_EQ(FCore->Keys()->Count(), 3u) << FLog->Text();
    PointWebServerAt(FServer().Url(""));
    // Taken after loading, so only switches caused by the update are counted.
    const int keyListSwitches = FUser.KeyListSwitches;
    // The archive's names carry ".exe" and mixed case, yet they replace the extensionless korvel
    // and korvelservice.
    Answer(200, MakeZip({{"KorvelService.exe", StandIn()}, {"Korvel.exe", StandIn()}}));
    auto update = MakeUpdate(FCore->Keys());

    // True means the new program was started.
    EXPECT_TRUE(update.CheckNewVersion());

    EXPECT_EQ(InstallFolder(), (std::map<std::string, std::string>{{"korvel", StandIn()},
                                                                   {"korvelservice", StandIn()},
                                                                   {"backup of korvel", OldProgram},
                                                                   {"backup of korvelservice", OldService}}));
    // Both new files and both backups keep the modes of the old files.
    EXPECT_EQ(fs::status(FInstall / "korvel").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(FInstall / "korvelservice").permissions(), fs::perms(0750));
    EXPECT_EQ(BackupMode("korvel"), 0755);
    EXPECT_EQ(BackupMode("korvelservice"), 0750);

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u) << "no argument, the hand-over and the session";
    ASSERT_EQ(recorded[0].rfind("handover: ", 0), 0u);
    // substr(10) strips the ten characters of "handover: ".
    EXPECT_EQ(DecodePasswordHandover(recorded[0].substr(10)), typedIn)
        << "exactly the keys whose password is not saved";
    // The new program is started in a session of its own.
    EXPECT_NE(recorded[1], "session: " + std::to_string(::getsid(0))) << "the new program has a session of its own";
    EXPECT_EQ(FUnloads, 1);
    // The key list is disabled and then enabled again at least once, and ends up enabled.
    EXPECT_GE(FUser.KeyListSwitches, keyListSwitches + 2) << "the key list is locked while the passwords are read";
    EXPECT_TRUE(FUser.KeyListEnabled);

    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    // The automatic check sends the version, update=1 and the session id.
    EXPECT_EQ(asked[0], (std::map<std::string, std::string>{
                            {"version", GetAppVersion()}, {"update", "1"}, {"session_id", AppConfig().acSessionId}}));
    for (const std::string& line : {NewVersionLine, std::string("Оновлення файлу korvelservice виконано успішно"),
                                    std::string("Оновлення файлу korvel виконано успішно")})
        EXPECT_TRUE(LoggedLine(line)) << line;
}

TEST_F(SelfUpdateTest, AClientOfTheServiceStartsTheNewProgramWithoutAHandover)
{
    Answer(200, MakeZip({{"korvel.EXE", StandIn()}}));
    // A client of the service holds no keys, so nothing is handed over and the key list is never
    // touched.
    auto update = MakeUpdate(nullptr, true);

    EXPECT_TRUE(update.CheckNewVersion());

    const auto recorded = Recorded();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded[0], "handover: (unset)");
    EXPECT_EQ(FUser.KeyListSwitches, 0);
    EXPECT_EQ(FUnloads, 1);
    // An archive without a service entry leaves the service as it was.
    EXPECT_EQ(InstallFolder().at("korvelservice"), OldService) << "no service entry: the service stays";
}

TEST_F(SelfUpdateTest, NoUpdateOrARefusedPackageLeavesEverythingAsItWas)
{
    std::string otherMachine = StandIn();
    // The byte at EI_NIDENT + 2 is the low byte of e_machine, so raising it by one makes the ELF
    // name another machine.
    const auto machine = static_cast<unsigned char>(otherMachine[EI_NIDENT + 2]);
    otherMachine[EI_NIDENT + 2] = static_cast<char>(machine + 1);
    std::string library = StandIn();
    // The low byte of e_type set to ET_REL turns the program into a relocatable object file.
    library[EI_NIDENT] = ET_REL;
    // 2048 << 20 is 2147483648, the size the first bomb's directory declares.
    const std::string declaredTooBig = std::to_string(std::uint64_t{2048} << 20);
    const struct {
        const char* Name;
        int Status;
        std::string Body;
        std::string Logged;  // "" for nothing
    } cases[] = {
        {"404", 404, MakeZip({{"Korvel.exe", StandIn()}}), ""},
        {"500", 500, "", ""},
        {"not a zip archive", 200, "<html>maintenance</html>",
         "CheckNewVersion: Пошкоджений zip-архів: це не zip-архів"},
        {"empty program", 200, MakeZip({{"Korvel.exe", ""}}), "CheckNewVersion: Korvel.exe: порожній файл"},
        {"a script", 200, MakeZip({{"Korvel.exe", "#!/bin/sh\nrm -rf ~\n"}}),
         "CheckNewVersion: Korvel.exe: не є програмою ELF"},
        {"an object file", 200, MakeZip({{"Korvel.exe", library}}),
         "CheckNewVersion: Korvel.exe: не є виконуваною програмою"},
        {"another machine", 200, MakeZip({{"Korvel.exe", otherMachine}}),
         "CheckNewVersion: Korvel.exe: програма для іншої архітектури"},
        {"a bad service beside a good program", 200,
         MakeZip({{"KorvelService.exe", "MZ\x90"}, {"Korvel.exe", StandIn()}}),
         "CheckNewVersion: KorvelService.exe: не є програмою ELF"},
        {"a bomb its directory tells of", 200, MakeZipBomb("Korvel.exe", 2048, std::uint64_t{2048} << 20),
         "CheckNewVersion: Пошкоджений zip-архів: запис Korvel.exe оголошує " + declaredTooBig +
             " байт, більше за 268435456"},
        {"a bomb whose directory lies", 200, MakeZipBomb("Korvel.exe", 2048, 4096),
         "CheckNewVersion: Пошкоджений zip-архів: запис Korvel.exe довший за оголошені 4096 байт"},
        {"an entry over the cap", 200, MakeZipBomb("Korvel.exe", 257, std::uint64_t{257} << 20),
         "CheckNewVersion: Пошкоджений zip-архів: запис Korvel.exe оголошує 269484032 байт, більше за 268435456"},
        {"entries over the cap in all", 200,
         MakeZipBomb({{"Korvel.exe", 200, std::uint64_t{200} << 20},
                      {"KorvelService.exe", 200, std::uint64_t{200} << 20},
                      {"extra", 200, std::uint64_t{200} << 20}}),
         "CheckNewVersion: Пошкоджений zip-архів: записи оголошують разом більше за 536870912 байт"},
        {"an ELF header alone", 200, MakeZip({{"Korvel.exe", StandIn().substr(0, sizeof(Elf64_Ehdr))}}),
         "CheckNewVersion: Korvel.exe: неповна програма ELF"},
        {"a shared library", 200, MakeZip({{"Korvel.exe", ReadFileBytes(REAL_SIGN_LIBRARY)}}),
         "CheckNewVersion: Korvel.exe: бібліотека, а не програма"},
    };
    for (const auto& each : cases) {
        // Every case gets a clean log, its own answer and a fresh update object.
        ClearLog();
        Answer(each.Status, each.Body);
        auto update = MakeUpdate();

        EXPECT_FALSE(update.CheckNewVersion()) << each.Name;

        EXPECT_EQ(InstallFolder(), Untouched()) << each.Name;
        // A refused package logs the new-version line and then exactly one reason.
        const std::vector<std::string> expected =
            each.Logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{NewVersionLine, each.Logged};
        EXPECT_EQ(LogLines(), expected) << each.Name;
    }
    EXPECT_EQ(FUnloads, 0);
    EXPECT_FALSE(fs::exists(FRecord));
    // Peak memory stays under 1 GiB although the bombs would inflate to 2 GiB each.
    EXPECT_LT(PeakMemory(), 1L << 30) << "the bombs inflate to 2 GiB each: none was inflated";
}

TEST_F(SelfUpdateTest, WithoutTheProgramInTheArchiveOrTheFolderNothingRestarts)
{
    Answer(200, MakeZip({{"KorvelService.exe", StandIn()}}));
    // The service alone is swapped, yet nothing restarts, so false is returned.
    EXPECT_FALSE(MakeUpdate().CheckNewVersion());
    EXPECT_EQ(InstallFolder().at("korvelservice"), StandIn()) << "the service is replaced all the same";
    EXPECT_EQ(InstallFolder().at("korvel"), OldProgram);

    // A program under another name: the folder has no file the program entry replaces.
    fs::rename(FInstall / "korvel", FInstall / "korvel-old");
    Answer(200, MakeZip({{"Korvel.exe", StandIn()}}));
    EXPECT_FALSE(MakeUpdate({}, false, FInstall / "korvel-old").CheckNewVersion());
    EXPECT_FALSE(fs::exists(FInstall / "korvel"));
    EXPECT_EQ(FUnloads, 0);
    EXPECT_FALSE(fs::exists(FRecord));
}

TEST_F(SelfUpdateTest, AFailedWriteIsRolledBack)
{
    Answer(200, MakeZip({{"Korvel.exe", StandIn()}}));
    auto update = MakeUpdate();
    // Files may grow no larger than the old programs: the new one cannot be written.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);

    const bool restarted = update.CheckNewVersion();

    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(restarted);
    // The failed save is logged and the old file is restored from its backup.
    EXPECT_EQ(InstallFolder(), Untouched());
    EXPECT_TRUE(LoggedLine("Помилка підчас збереження файлу korvel"));
    EXPECT_TRUE(LoggedLine("Відновлення файлу korvel"));
    EXPECT_EQ(FUnloads, 0);
}

TEST_F(SelfUpdateTest, AFolderThePackageManagerKeepsIsSaidOncePerRunAndNothingIsDownloaded)
{
    std::vector<std::pair<fs::path, std::string>> programs = {
        {FDir.Path() / "missing" / "korvel",
         "CheckNewVersion: немає права запису до папки програми " + FDir.Folder() + "missing/ ("},
        {"/usr/bin/korvel", "CheckNewVersion: папка програми /usr/bin/ належить до системного дерева /usr; програму "
                            "оновлює менеджер пакетів"},
    };
    // Root writes even into a read-only folder, so that case is added only for other users.
    if (::geteuid() != 0) {  // root writes everywhere
        fs::permissions(FInstall, fs::perms(0555));
        programs.emplace_back(FInstall / "korvel",
                              "CheckNewVersion: немає права запису до папки програми " + FInstall.string() + "/ (");
    }
    Answer(200, MakeZip({{"Korvel.exe", StandIn()}}));
    for (const auto& [program, said] : programs) {
        ClearLog();
        auto update = MakeUpdate({}, false, program);

        // A second check on the same object logs nothing more: the refusal is said once per update
        // object.
        EXPECT_FALSE(update.CheckNewVersion());
        EXPECT_FALSE(update.CheckNewVersion());

        const auto lines = LogLines();
        // Each refusal starts with its own text and ends by pointing to the package manager.
        ASSERT_EQ(lines.size(), 1u) << program;
        EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("; програму оновлює менеджер пакетів"), std::string::npos) << lines[0];
    }
    // The folder is made writable again so the test's files can be removed.
    fs::permissions(FInstall, fs::perms(0755));
    // None of these checks reached the server.
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(InstallFolder(), Untouched());
}

TEST_F(SelfUpdateTest, WithASignerOnlyANewerPackageWhoseSignedManifestMatchesIsInstalled)
{
    const CertificateFiles signer = FTls().For(ServerIdentity::Trusted);
    const CertificateFiles stranger = FTls().For(ServerIdentity::SelfSigned);
    TParam::WriteValue("UPDATE_SIGNER_CERT", signer.Certificate.string());
    const std::string program = StandIn();
    const Entries programs = {{"KorvelService.exe", program}, {"Korvel.exe", program}};
    const std::string newer = VersionBeside(+1);
    Entries swappedProgram = SignedPackage(programs, newer, signer);
    // Index 1 is Korvel.exe; it is changed after signing, so its SHA-256 no longer matches the
    // manifest.
    swappedProgram[1].second = program + "x";
    Entries smuggled = SignedPackage(programs, newer, signer);
    // Appended after signing, so the manifest does not list this entry.
    smuggled.emplace_back("extra.so", "code");
    const std::string refusedSignature =
        "CheckNewVersion: manifest.json: підпис не підтверджено сертифікатом " + signer.Certificate.string();
    const struct {
        const char* Name;
        Entries Package;
        std::string Logged;
    } refused[] = {
        {"unsigned", programs, "CheckNewVersion: немає маніфесту manifest.json"},
        {"a manifest without its signature",
         {programs[0], programs[1], {"manifest.json", WriteUpdatePackageManifest(newer, programs)}},
         "CheckNewVersion: manifest.json: немає підпису manifest.json.p7s"},
        {"signed by another", SignedPackage(programs, newer, stranger), refusedSignature},
        {"a signature that is no signature",
         {programs[0],
          programs[1],
          {"manifest.json", WriteUpdatePackageManifest(newer, programs)},
          {"manifest.json.p7s", "garbage"}},
         refusedSignature},
        {"a program its manifest does not hash", swappedProgram,
         "CheckNewVersion: Korvel.exe: SHA-256 не збігається з маніфестом"},
        {"an entry its manifest does not name", smuggled, "CheckNewVersion: extra.so: немає в маніфесті"},
        {"an older version", SignedPackage(programs, VersionBeside(-1), signer),
         "CheckNewVersion: версія пакета " + VersionBeside(-1) + " не новіша за поточну " + GetAppVersion()},
        {"the same version", SignedPackage(programs, GetAppVersion(), signer),
         "CheckNewVersion: версія пакета " + GetAppVersion() + " не новіша за поточну " + GetAppVersion()},
    };
    for (const auto& each : refused) {
        ClearLog();
        Answer(200, MakeZip(each.Package));
        EXPECT_FALSE(MakeUpdate().CheckNewVersion()) << each.Name;
        EXPECT_EQ(InstallFolder(), Untouched()) << each.Name;
        // Each refused package logs the new-version line and one reason, and the folder stays
        // untouched.
        EXPECT_EQ(LogLines(), (std::vector<std::string>{NewVersionLine, each.Logged})) << each.Name;
    }
    EXPECT_EQ(FUnloads, 0);

    // The new programs must report the version of their package.
    const EnvGuard reports("KORVEL_STANDIN_VERSION", newer);
    Answer(200, MakeZip(SignedPackage(programs, newer, signer)));
    EXPECT_TRUE(MakeUpdate().CheckNewVersion()) << FLog->Text();
    EXPECT_EQ(InstallFolder().at("korvel"), program);
    EXPECT_EQ(InstallFolder().at("korvelservice"), program);
    EXPECT_FALSE(Recorded().empty());
    EXPECT_EQ(FUnloads, 1);
}

TEST_F(SelfUpdateTest, ANewProgramThatDoesNotReportItsVersionIsSwappedBack)
{
    const CertificateFiles signer = FTls().For(ServerIdentity::Trusted);
    TParam::WriteValue("UPDATE_SIGNER_CERT", signer.Certificate.string());
    const Entries programs = {{"KorvelService.exe", StandIn()}, {"Korvel.exe", StandIn()}};
    Answer(200, MakeZip(SignedPackage(programs, VersionBeside(+1), signer)));
    // Both a failing --version and a wrong version count as not reporting, so both old programs
    // are restored.
    for (const std::string reports : {"fail", "0.0.0.1"}) {
        ClearLog();
        const EnvGuard version("KORVEL_STANDIN_VERSION", reports);

        EXPECT_FALSE(MakeUpdate().CheckNewVersion()) << reports;

        EXPECT_EQ(InstallFolder(), Untouched()) << reports << ": both old programs are back";
        // The logged refusal names the service's path and the version its package declared.
        EXPECT_TRUE(LoggedLine("CheckNewVersion: нова програма " + (FInstall / "korvelservice").string() +
                               " не відповіла на --version як \"korvelservice " + VersionBeside(+1) +
                               "\"; відновлено попередню"))
            << FLog->Text();
        EXPECT_TRUE(LoggedLine("Відновлення файлу korvel")) << reports;
        EXPECT_TRUE(LoggedLine("Відновлення файлу korvelservice")) << reports;
    }
    EXPECT_EQ(FUnloads, 0);
    EXPECT_FALSE(fs::exists(FRecord)) << "the new program was never started for good";
}

TEST_F(SelfUpdateTest, OnlyAnHttpsAddressIsAskedForUpdates)
{
    // The update server's port, reached over plain HTTP.
    PointWebServerAt("http://127.0.0.1:" + std::to_string(FServer().Port()));
    Answer(200, MakeZip({{"Korvel.exe", StandIn()}}));
    const std::string refusal = "оновлення завантажуються лише з адреси https://, а не з \"http://127.0.0.1:" +
                                std::to_string(FServer().Port()) + "\"";
    auto update = MakeUpdate();

    EXPECT_FALSE(update.CheckNewVersion());
    // The manual check refuses the same address and logs the same text.
    update.CheckNewInst();

    EXPECT_EQ(LogLines(), (std::vector<std::string>{"CheckNewVersion: " + refusal, "CheckNewInst: " + refusal}));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(InstallFolder(), Untouched());
    EXPECT_EQ(FUnloads, 0);
}

TEST_F(SelfUpdateTest, WithASignerTheManualCheckRunsOnlyAnInstallerOfASignedPackage)
{
    const CertificateFiles signer = FTls().For(ServerIdentity::Trusted);
    const CertificateFiles stranger = FTls().For(ServerIdentity::SelfSigned);
    TParam::WriteValue("UPDATE_SIGNER_CERT", signer.Certificate.string());
    // The installer is saved under the redirected documents folder.
    const fs::path installer = FDir.Path() / "documents" / "Korvel" / "korvel_new";
    const Entries files = {{"Korvel_new.exe", StandIn()}};
    const struct {
        const char* Name;
        std::string Answer;
        std::string Logged;
    } refused[] = {
        {"a bare installer", StandIn(), "CheckNewInst: Пошкоджений zip-архів: це не zip-архів"},
        {"an unsigned package", MakeZip(files), "CheckNewInst: немає маніфесту manifest.json"},
        {"signed by another", MakeZip(SignedPackage(files, VersionBeside(+1), stranger)),
         "CheckNewInst: manifest.json: підпис не підтверджено сертифікатом " + signer.Certificate.string()},
        {"an older version", MakeZip(SignedPackage(files, VersionBeside(-1), signer)),
         "CheckNewInst: версія пакета " + VersionBeside(-1) + " не новіша за поточну " + GetAppVersion()},
        {"a library as the installer",
         MakeZip(SignedPackage({{"Korvel_new.exe", ReadFileBytes(REAL_SIGN_LIBRARY)}}, VersionBeside(+1), signer)),
         "CheckNewInst: Korvel_new.exe: бібліотека, а не програма"},
    };
    auto update = MakeUpdate();
    for (const auto& each : refused) {
        ClearLog();
        // Cleared each round so every refusal is checked to show the user nothing.
        FUser.Seen.clear();
        Answer(200, each.Answer);
        update.CheckNewInst();
        EXPECT_EQ(LogLines(), std::vector<std::string>{each.Logged}) << each.Name;
        EXPECT_TRUE(FUser.Seen.empty()) << each.Name;
        // A refused package leaves no installer behind.
        EXPECT_FALSE(fs::exists(installer)) << each.Name;
    }
    EXPECT_EQ(FUnloads, 0);

    // Consent is queued, so the signed installer is saved, started with no hand-over and the
    // program unloads once.
    FUser.YesNo = {true};
    Answer(200, MakeZip(SignedPackage(files, VersionBeside(+1), signer)));
    update.CheckNewInst();
    EXPECT_EQ(ReadFileBytes(installer), StandIn());
    EXPECT_EQ(Recorded().at(0), "handover: (unset)");
    EXPECT_EQ(FUnloads, 1);
}

TEST_F(SelfUpdateTest, TheTestModeAsksTheTestServer)
{
    TParam::WriteValue("WEB_URL", "https://production.invalid/");
    // In the working mode the address comes from WEB_URL.
    EXPECT_EQ(TSelfUpdate::DownloadUrl(), "https://production.invalid/korvel/download?version=" + GetAppVersion());
    TParam::SetDebug(true);
    // In test mode it comes from WEB_TEST_URL, which SetUp points at the update server.
    EXPECT_EQ(TSelfUpdate::DownloadUrl(), FServer().Url("") + "/korvel/download?version=" + GetAppVersion());
}

TEST_F(SelfUpdateTest, TheManualCheckSaysWhenThereIsNoNewVersion)
{
    // The server's default 404 answer means no new version.
    auto update = MakeUpdate();
    update.CheckNewInst();
    EXPECT_EQ(FUser.Seen, std::vector<std::string>{"message: Нова версія відсутня"});
    EXPECT_FALSE(fs::exists(FDir.Path() / "documents" / "Korvel" / "korvel_new"));
    // The window is disabled for the check and enabled again once it ends.
    EXPECT_EQ(FUser.WindowSwitches, 2);
    EXPECT_TRUE(FUser.WindowEnabled);
    ASSERT_EQ(Asked().size(), 1u);
    // The manual check sends the version only.
    EXPECT_EQ(Asked()[0], (std::map<std::string, std::string>{{"version", GetAppVersion()}}));
}

TEST_F(SelfUpdateTest, TheManualCheckDownloadsWhileTheOwnersThreadIsFreeAndIgnoresASecondClick)
{
    // The gate holds the server's answer so the check can be seen while it runs.
    FGate.Close();
    {
        auto update = MakeQueuedUpdate();

        // Returns while the download is still waiting at the server.
        update.CheckNewInst();

        // Back on this thread while the server still holds its answer: the window is disabled and
        // nothing is shown yet.
        ASSERT_TRUE(FGate.WaitForWaiting());
        EXPECT_FALSE(FUser.WindowEnabled);
        EXPECT_TRUE(FUser.Seen.empty());
        // A second check while the first is running changes nothing, as the single window switch
        // shows.
        update.CheckNewInst();
        EXPECT_EQ(FUser.WindowSwitches, 1) << "the second click does nothing";

        FGate.Open();
        // The result is shown and the window re-enabled only when the queued step runs on this
        // thread.
        ASSERT_TRUE(RunOwnerStep());
        EXPECT_EQ(FUser.Seen, std::vector<std::string>{"message: Нова версія відсутня"});
        EXPECT_TRUE(FUser.WindowEnabled);
        EXPECT_EQ(FUser.WindowSwitches, 2);
    }
    // The update object is destroyed first; only one request ever reached the server.
    EXPECT_EQ(Asked().size(), 1u);
}

TEST_F(SelfUpdateTest, TheManualCheckStartsTheInstallerOnlyWithConsent)
{
    const fs::path installer = FDir.Path() / "documents" / "Korvel" / "korvel_new";
    // A bare executable is accepted as the installer because no signer is configured in this test.
    Answer(200, StandIn());
    auto update = MakeQueuedUpdate();
    // The ok/cancel question is refused: the installer is kept but not started, and the program
    // stays.
    FUser.YesNo = {false};
    update.CheckNewInst();
    ASSERT_TRUE(RunOwnerStep());
    EXPECT_EQ(FUser.Seen, std::vector<std::string>{"ok/cancel: Доступна нова версія. Встановити?"});
    EXPECT_EQ(ReadFileBytes(installer), StandIn()) << "the installer stays where it is";
    EXPECT_EQ(FUnloads, 0);
    EXPECT_TRUE(FUser.WindowEnabled);

    // A check that has ended lets the next one run.
    FUser.Seen.clear();
    FUser.YesNo = {true};
    update.CheckNewInst();
    ASSERT_TRUE(RunOwnerStep());
    EXPECT_EQ(FUser.Seen, (std::vector<std::string>{
                              "ok/cancel: Доступна нова версія. Встановити?",
                              "message: Буде виконаний запуск інсталяції нової версії. Поточна версія буде закрита"}));
    // The installer is made executable before it is started.
    EXPECT_EQ(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(Recorded().at(0), "handover: (unset)");
    EXPECT_EQ(FUnloads, 1);
    EXPECT_TRUE(FUser.WindowEnabled);
    // Both checks reached the server, one request each.
    EXPECT_EQ(Asked().size(), 2u);
}

TEST_F(SelfUpdateTest, WhenTheNewProgramCannotStartTheLoopGoesOnChecking)
{
    // The new program takes the old one's mode: one that may not be run cannot be started.
    fs::permissions(FInstall / "korvel", fs::perms(0644));
    Answer(200, MakeZip({{"Korvel.exe", StandIn()}}));
    auto update = MakeUpdate();
    TAutoUpdateLoop::TSeams seams;
    seams.Schedule = [] { return TUpdateSchedule{true, false, 10, 11, true}; };
    std::int64_t rounds = 0;
    // Sleep only counts rounds, and StopRequested ends the loop after more than one check
    // interval, so exactly two checks run.
    seams.Sleep = [&rounds](std::chrono::milliseconds) { ++rounds; };
    seams.StopRequested = [&rounds] { return rounds > TAutoUpdateLoop::RoundsPerCheck; };

    TAutoUpdateLoop([&update] { return update.CheckNewVersion(); }, seams).Run();

    EXPECT_EQ(Asked().size(), 2u) << "the check an hour later runs";
    // The failed version check is logged and the old program is restored.
    EXPECT_TRUE(LoggedLine("CheckNewVersion: нова програма " + (FInstall / "korvel").string() +
                           " не відповіла на --version як \"korvel \"; відновлено попередню"));
    EXPECT_EQ(InstallFolder(), Untouched()) << "the old program is back";
    EXPECT_EQ(FUnloads, 0);
    EXPECT_FALSE(fs::exists(FRecord));
}

}  // namespace
}  // namespace korvel::test
