// The installed template of config.ini against the settings the programs read: the same keys in the same order,
// and every value it shows is the value read when the key is absent.

#include "foundation/Param.h"
#include "foundation/SettingKeys.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

// The "KEY=value" lines of the template, commented out or not, in their order.
std::vector<std::pair<std::string, std::string>> TemplateSettings()
{
    // The check is not fatal, so a missing template yields an empty list, and the order comparison
    // then fails with the path shown.
    std::ifstream in(KORVEL_CONFIG_TEMPLATE);
    EXPECT_TRUE(in) << KORVEL_CONFIG_TEMPLATE;
    std::vector<std::pair<std::string, std::string>> settings;
    for (std::string line; std::getline(in, line);) {
        // Strips a single leading ';', so commented-out defaults count as settings too.
        const std::string setting = line.rfind(';', 0) == 0 ? line.substr(1) : line;
        const std::size_t equals = setting.find('=');
        // The key must be non-empty, and its first character outside A-Z, 0-9 and '_' must be the
        // '=' itself. "X_1=on" gives ("X_1", "on"), while "; note: a=b" becomes " note: a=b" and
        // is skipped, since the space comes first.
        if (equals == std::string::npos || equals == 0 ||
            setting.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != equals)
            continue;
        settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    return settings;
}

// What each setting reads as, as text.
const std::map<std::string, std::function<std::string()>, std::less<>>& Readers()
{
    // These adapt bool and int getters to the text the template shows: "true" or "false", and
    // decimal digits.
    const auto flag = [](bool (*AGetter)()) { return [AGetter] { return std::string(AGetter() ? "true" : "false"); }; };
    const auto number = [](int (*AGetter)()) { return [AGetter] { return std::to_string(AGetter()); }; };
    // Built once. Its keys must be exactly setting::All, which the first test checks in both
    // directions.
    static const std::map<std::string, std::function<std::string()>, std::less<>> readers = {
        {"REDIS_HOST", TParam::GetRedisHost},
        {"REDIS_TEST_HOST", TParam::GetRedisTestHost},
        {"REDIS_PORT", number(TParam::GetRedisPort)},
        {"REDIS_PASSWORD", TParam::GetRedisPassword},
        {"REDIS_TEST_PASSWORD", TParam::GetRedisTestPassword},
        {"REDIS_TLS", [] { return std::string(TParam::GetRedisTls().Enabled ? "true" : "false"); }},
        {"REDIS_TLS_CA_FILE", [] { return TParam::GetRedisTls().CaFile; }},
        {"REDIS_TLS_CERT_FILE", [] { return TParam::GetRedisTls().CertFile; }},
        {"REDIS_TLS_KEY_FILE", [] { return TParam::GetRedisTls().KeyFile; }},
        {"DEBUG", flag(TParam::GetDebug)},
        {"WEB_URL", TParam::GetWebUrl},
        {"WEB_TEST_URL", TParam::GetWebTestUrl},
        {"API_URL", TParam::GetApiUrl},
        {"IS_DISABLED_CHECK_INTERNET", flag(TParam::GetDisabledCheckInternet)},
        {"DOCS_URL", TParam::GetDocsUrl},
        {"TLS_CA_FILE", TParam::GetTlsCaFile},
        {"AUTO_UPDATE", flag(TParam::GetAutoUpdate)},
        {"AUTO_UPDATE_ONLY_WORK_DAY", flag(TParam::GetAutoUpdateOnlyWorkDay)},
        {"AUTO_UPDATE_PLANNER", flag(TParam::GetAutoUpdatePlanner)},
        {"AUTO_UPDATE_FROM", number(TParam::GetAutoUpdateFrom)},
        {"AUTO_UPDATE_TO", number(TParam::GetAutoUpdateTo)},
        {"UPDATE_SIGNER_CERT", TParam::GetUpdateSignerCert},
        {"AUTO_HIDE", flag(TParam::GetAutoHide)},
        {"SKIP_THREAD", flag(TParam::GetSkipThread)},
        {"REQUEST_QUEUE_MB", number(TParam::GetArrivalQueueMb)},
        {"IS_SET_CERTIFICATE_FOLDER", flag(TParam::GetSetCertificateFolder)},
        {"APP_ID", TParam::GetAppId},
        {"ONLY_CLIENT_FOR_SERVICE", flag(TParam::GetOnlyClientForService)},
        {"SERVICE_URL", TParam::GetServiceUrl},
        {"AUTH", TParam::GetAuth},
        {"SERVICE_LOG_DIR", TParam::GetServiceLogDir},
        {"SIGN_LIBRARY", TParam::GetSignLibrary},
        {"PKCS11_MODULES", TParam::GetPkcs11Modules},
        {"OCSP_STATUS_REQUIRED", flag(TParam::GetOcspStatusRequired)},
    };
    return readers;
}

class ConfigTemplateTest : public ::testing::Test {
protected:
    test::TempDir FDir;
    // Program data starts as an empty folder, so until a config file is written, every getter
    // returns its default.
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder()};
};

TEST_F(ConfigTemplateTest, ListsEverySettingTheProgramsReadInOrder)
{
    std::vector<std::string> listed;
    for (const auto& [key, value] : TemplateSettings())
        listed.push_back(key);
    const std::vector<std::string> read(setting::All.begin(), setting::All.end());
    // Vectors compare in order, so a key that is missing, extra or moved in the template fails.
    EXPECT_EQ(listed, read);
    // The test's own table of readers covers the same keys.
    for (const std::string& key : read)
        EXPECT_TRUE(Readers().count(key)) << key;
    // The size check catches readers left for keys that are no longer in setting::All.
    EXPECT_EQ(Readers().size(), read.size());
}

TEST_F(ConfigTemplateTest, ShowsTheDefaultsTheProgramsHave)
{
    const auto settings = TemplateSettings();
    std::map<std::string, std::string> absent;
    // Defaults are captured before any config file exists.
    for (const auto& [key, reader] : Readers())
        absent[key] = reader();

    // The template with every key it shows set, as an administrator who uncomments them all gets it.
    std::ofstream config(TParam::FileName());
    config << "[APP]\n";
    for (const auto& [key, value] : settings)
        if (!value.empty())
            config << key << '=' << value << '\n';
    config.close();

    // Each shown value must read back as the default and must also equal the default's text. For
    // example, a flag shown as "true" must read as true and must default to true.
    for (const auto& [key, value] : settings) {
        const auto reader = Readers().find(key);
        if (value.empty() || reader == Readers().end())
            continue;  // an empty value shown is explained by its comment
        EXPECT_EQ(reader->second(), absent[key]) << key;
        EXPECT_EQ(value, absent[key]) << key;
    }
}

}  // namespace
}  // namespace korvel
