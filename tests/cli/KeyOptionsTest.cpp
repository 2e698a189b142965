// One key's options: what each good combination makes of the key, and the reason given for each bad usage.

#include "cli/KeyOptions.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace korvel::cli {
namespace {

using Args = std::vector<std::string>;

// Every case uses this creator; Key also sets the password that KORVEL_TEST_PASSWORD holds, so
// expected keys fill in only their own fields.
const std::string Creator = "Тестовий ЦСК";

// The fields that the options set, for comparison and for readable failures.
std::string Describe(const TPrivateKey& AKey)
{
    // Whole keys are compared as text so a failure shows every field at once.
    std::ostringstream text;
    text << "creator=" << AKey.pkCreatorName << " file?" << AKey.pkIsFile << " file=" << AKey.pkFileName
         << " device=" << AKey.pkDeviceName << " type#=" << AKey.pkTypeIndex << " device#=" << AKey.pkDeviceIndex
         << " login=" << AKey.pkLogin << " edrpou=" << AKey.pkEdrpou << " password=" << AKey.pkPassword
         << " token=" << AKey.pkToken << " save?" << AKey.pkSavePass << " auto?" << AKey.pkAutoStart;
    return text.str();
}

// Starts from a default TPrivateKey, sets the creator and the password, then lets AFill set the
// rest.
TPrivateKey Key(std::function<void(TPrivateKey&)> AFill)
{
    TPrivateKey key;
    key.pkCreatorName = Creator;
    key.pkPassword = "пароль";
    AFill(key);
    return key;
}

class KeyOptionsTest : public ::testing::Test {
protected:
    std::string PasswordFile(const std::string& AText)
    {
        // Each call overwrites the same file and returns the same path, so two calls with the same
        // text name one file.
        const auto file = FFolder.Path() / "password";
        test::WriteFileBytes(file, AText);
        return file.string();
    }

    test::TempDir FFolder;
    // The guards set the variables for each test; parsing takes them out of the environment, and
    // the next test's guards set them again.
    test::EnvGuard FPassword{"KORVEL_TEST_PASSWORD", "пароль"};
    test::EnvGuard FEmpty{"KORVEL_TEST_EMPTY", ""};
    test::EnvGuard FToken{"KORVEL_TEST_TOKEN", "токен-доступу"};
};

TEST_F(KeyOptionsTest, EachKindOfKeyGetsItsFields)
{
    struct TCase {
        std::string Name;
        Args Options;
        TPrivateKey Expected;
    };
    const Args password = {"--password-env", "KORVEL_TEST_PASSWORD"};
    // Every good case starts with the creator and ends with the password variable; only the
    // options in between vary in order.
    auto with = [&](Args AOptions) {
        AOptions.insert(AOptions.begin(), {"--creator", Creator});
        AOptions.insert(AOptions.end(), password.begin(), password.end());
        return AOptions;
    };
    const TCase cases[] = {
        {"file", with({"--file", "/keys/ключ.pfx"}), Key([](TPrivateKey& k) {
             k.pkIsFile = true;
             k.pkFileName = "/keys/ключ.pfx";
         })},
        {"file with edrpou", with({"--edrpou", "12345678", "--file", "k.jks"}), Key([](TPrivateKey& k) {
             k.pkIsFile = true;
             k.pkFileName = "k.jks";
             k.pkEdrpou = "12345678";
         })},
        {"device by names", with({"--device-type", "softhsm2", "--device", "токен 1"}), Key([](TPrivateKey& k) {
             // A device given by names keeps both names in the device name as "[device] type" and
             // has both indices at -1.
             k.pkDeviceName = "[токен 1] softhsm2";
             k.pkTypeIndex = -1;
             k.pkDeviceIndex = -1;
         })},
        {"device by indices, leading zeros dropped", with({"--device", "007", "--device-type", "1"}),
         Key([](TPrivateKey& k) {
             // Numbers are read as numbers: "007" becomes index 7 and appears as "7" in the name.
             k.pkDeviceName = "[7] 1";
             k.pkTypeIndex = 1;
             k.pkDeviceIndex = 7;
         })},
        {"network device with login", with({"--device-type", "0", "--device", "гряда", "--login", "оператор"}),
         Key([](TPrivateKey& k) {
             // A type given by number and a device given by name: type index 0, device index -1.
             k.pkDeviceName = "[гряда] 0";
             k.pkTypeIndex = 0;
             k.pkDeviceIndex = -1;
             k.pkLogin = "оператор";
         })},
        {"cloud", with({"--login", "1234567890", "--token-env", "KORVEL_TEST_TOKEN"}), Key([](TPrivateKey& k) {
             // A cloud key takes its login and its token, the token read from the variable.
             k.pkLogin = "1234567890";
             k.pkToken = "токен-доступу";
         })},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(Describe(ParseKeyOptions(test.Options)), Describe(test.Expected));
    }
}

TEST_F(KeyOptionsTest, SecretsReadFromTheEnvironmentAreTakenOutOfIt)
{
    const TPrivateKey key = ParseKeyOptions({"--creator", Creator, "--login", "1", "--token-env", "KORVEL_TEST_TOKEN",
                                             "--password-env", "KORVEL_TEST_PASSWORD"});

    EXPECT_EQ(key.pkPassword, "пароль");
    EXPECT_EQ(key.pkToken, "токен-доступу");
    // After parsing, both variables are gone from the environment.
    EXPECT_EQ(std::getenv("KORVEL_TEST_PASSWORD"), nullptr);
    EXPECT_EQ(std::getenv("KORVEL_TEST_TOKEN"), nullptr);
    // Another key naming the same variable, as the agent's keys may, still gets the secret.
    EXPECT_EQ(
        ParseKeyOptions({"--creator", Creator, "--file", "k.p12", "--password-env", "KORVEL_TEST_PASSWORD"}).pkPassword,
        "пароль");
}

TEST_F(KeyOptionsTest, PasswordFileLosesOneLineEndOnly)
{
    struct TCase {
        std::string Content;
        std::string Password;
    };
    const TCase cases[] = {
        {"пароль", "пароль"}, {"пароль\n", "пароль"}, {"пароль\r\n", "пароль"}, {"па роль \n\n", "па роль \n"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Content);
        const TPrivateKey key =
            ParseKeyOptions({"--creator", Creator, "--file", "k.p12", "--password-file", PasswordFile(test.Content)});
        EXPECT_EQ(key.pkPassword, test.Password);
    }
}

TEST_F(KeyOptionsTest, PasswordFileDashIsStandardInput)
{
    std::istringstream input("1234\n");
    // Standard input is replaced by "1234\n" and restored on both paths so later tests read the
    // real input.
    std::streambuf* const saved = std::cin.rdbuf(input.rdbuf());
    TPrivateKey key;
    try {
        key = ParseKeyOptions({"--creator", Creator, "--device-type", "0", "--device", "0", "--password-file", "-"});
    } catch (...) {
        std::cin.rdbuf(saved);
        throw;
    }
    std::cin.rdbuf(saved);
    // The line end read from the input is dropped too.
    EXPECT_EQ(key.pkPassword, "1234");
}

TEST_F(KeyOptionsTest, BadUsageIsRefusedWithItsReason)
{
    struct TCase {
        Args Options;
        std::string Message;
    };
    const std::string file = "k.p12";
    // Each case expects the exact reason; the first problem found decides which one is given.
    const TCase cases[] = {
        {{}, "потрібен --creator: АЦСК, що видав ключ"},
        {{"--creator", Creator, "--password-env", "KORVEL_TEST_PASSWORD"},
         "ключ не вказано: задайте --file, --device-type з --device або --login з --token-env"},
        {{"--creator", Creator, "--file", file, "--device-type", "0", "--device", "0"},
         "--file, --device-type з --device і --token-env вказують різні ключі: задайте щось одне"},
        {{"--creator", Creator, "--file", file, "--login", "1", "--token-env", "KORVEL_TEST_TOKEN"},
         "--file, --device-type з --device і --token-env вказують різні ключі: задайте щось одне"},
        {{"--creator", Creator, "--device-type", "0"}, "--device-type і --device задають разом"},
        {{"--creator", Creator, "--device", "0"}, "--device-type і --device задають разом"},
        {{"--creator", Creator, "--token-env", "KORVEL_TEST_TOKEN"},
         "хмарний ключ потребує --login: ідентифікатор ключа або код ДРФО власника"},
        {{"--creator", Creator, "--file", file, "--login", "x"},
         "--login задають для ключа на пристрої чи хмарного ключа, а не для файлу ключа"},
        {{"--creator", Creator, "--file", file}, "ключ потребує пароля: --password-env VAR або --password-file PATH"},
        {{"--creator", Creator, "--file", file, "--password-env", "KORVEL_TEST_PASSWORD", "--password-file", "-"},
         "--password-env і --password-file не поєднуються"},
        {{"--creator", Creator, "--file", file, "--password", "пароль"},
         "--password не приймається: командний рядок бачить кожен користувач системи; задайте --password-env VAR "
         "або --password-file PATH"},
        {{"--creator", Creator, "--token", "t"},
         "--token не приймається: командний рядок бачить кожен користувач системи; задайте --token-env VAR"},
        {{"--creator", Creator, "--pin", "1"}, "невідомий параметр --pin"},
        {{"--creator", Creator, "k.p12"}, "зайвий аргумент \"k.p12\""},
        {{"--creator", Creator, "--file", file, "--file", file}, "--file задано двічі"},
        {{"--creator", Creator, "--file", file, "--password-env"}, "--password-env потребує значення"},
        {{"--creator", "", "--file", file}, "--creator потребує непорожнього значення"},
        {{"--creator", Creator, "--device-type", "0", "--device", "4294967296", "--password-env",
          "KORVEL_TEST_PASSWORD"},
         "--device: номер 4294967296 завеликий"},
        {{"--creator", Creator, "--file", file, "--password-env", "KORVEL_TEST_UNSET"},
         "--password-env: змінну середовища KORVEL_TEST_UNSET не задано"},
        {{"--creator", Creator, "--file", file, "--password-env", "KORVEL_TEST_EMPTY"},
         "--password-env: змінна середовища KORVEL_TEST_EMPTY порожня"},
        {{"--creator", Creator, "--login", "1", "--token-env", "KORVEL_TEST_EMPTY", "--password-env",
          "KORVEL_TEST_PASSWORD"},
         "--token-env: змінна середовища KORVEL_TEST_EMPTY порожня"},
        {{"--creator", Creator, "--file", file, "--password-file", PasswordFile("\n")},
         "--password-file: \"" + PasswordFile("\n") + "\" не містить пароля"},
        {{"--creator", Creator, "--file", file, "--password-file", "/nonexistent/password"},
         "--password-file: не вдалося прочитати \"/nonexistent/password\": файл не знайдено"},
    };
    for (const auto& test : cases) {
        // A case that raises nothing fails showing this text; only EUsage is caught, so any other
        // exception fails the test on its own.
        std::string message = "nothing raised";
        try {
            ParseKeyOptions(test.Options);
        } catch (const EUsage& error) {
            message = error.what();
        }
        EXPECT_EQ(message, test.Message);
    }
}

TEST(KeyOptionNames, AreTheOptionsOfOneKey)
{
    // The nine options a key takes.
    for (const char* name : {"--creator", "--file", "--device-type", "--device", "--login", "--token-env", "--edrpou",
                             "--password-env", "--password-file"})
        EXPECT_TRUE(IsKeyOption(name)) << name;
    // "--password" and "--token" are refused with their own reasons but are not key options, and a
    // name without its dashes is none either.
    for (const char* name : {"--password", "--token", "--data", "--key", "creator"})
        EXPECT_FALSE(IsKeyOption(name)) << name;
}

}  // namespace
}  // namespace korvel::cli
