#include "foundation/Param.h"

#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/IniSectionCache.h"
#include "foundation/Log.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProtectedFile.h"
#include "foundation/StrictInt.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace korvel {
namespace {

const char* const Section = "APP";

bool ReadBool(const std::string& AKey, const char* ADefault)
{
    return AsciiLower(TParam::ReadValue(AKey, ADefault)) == "true";
}

void WriteBool(const std::string& AKey, bool AValue)
{
    TParam::WriteValue(AKey, AValue ? "true" : "false");
}

int ReadInt(const std::string& AKey, const char* ADefault)
{
    return StrToInt(TParam::ReadValue(AKey, ADefault));
}

std::string ReadText(const std::string& AKey, std::string_view ADefault)
{
    return TParam::ReadValue(AKey, std::string(ADefault));
}

// A request reads several values: the parsed file is kept, and checked against the file each time.
// Never destroyed: a thread may still read a setting while the process ends.
TIniSectionCache* ReadSettings()
{
    static auto* const file = new TIniSectionCache(Section);
    return file;
}

TIniSectionCache* ReadAdminSettings()
{
    static auto* const file = new TIniSectionCache(Section);
    return file;
}

// Said once per setting and file, not at every read.
void SayPassedOver(const std::string& AKey, const std::string& AFileName, const std::string& AReason)
{
    static std::mutex lock;
    static std::set<std::string> said;
    {
        std::lock_guard guard(lock);
        if (!said.insert(AKey + "\n" + AFileName).second)
            return;
    }
    TLog::Log("Параметр " + AKey + " з " + AFileName + " не взято (" + AReason + "): діє типове значення");
}

const std::string OthersMayWrite = "файл можуть змінити інші користувачі";

// The values of settings that load code, choose whom to trust or name the servers, in AKeys' order:
// from admin.ini, else from config.ini, each only while the file read is protected.
std::vector<std::optional<std::string>> ReadTrusted(const std::vector<std::string>& AKeys)
{
    const auto admin = ReadAdminSettings()->ReadState(TParam::AdminFileName(), AKeys);
    const auto shared = ReadSettings()->ReadState(TParam::FileName(), AKeys);
    std::vector<std::optional<std::string>> values(AKeys.size());
    for (std::size_t i = 0; i < AKeys.size(); ++i) {
        for (const auto& [state, file] : {std::pair{&admin, TParam::AdminFileName()}, {&shared, TParam::FileName()}}) {
            if (!state->Values[i])
                continue;
            if (state->Protected) {
                values[i] = state->Values[i];
                break;
            }
            SayPassedOver(AKeys[i], file, OthersMayWrite);
        }
    }
    return values;
}

std::string ReadTrustedText(const std::string& AKey, std::string_view ADefault)
{
    return ReadTrusted({AKey})[0].value_or(std::string(ADefault));
}

}  // namespace

bool TParam::AcceptsCodeFile(const std::string& AKey, const std::string& APath)
{
    struct stat info {};
    if (APath.find('/') == std::string::npos || ::stat(APath.c_str(), &info) != 0)
        return true;  // found by the loader in the system's folders, or not there to load at all
    const auto reason = UnprotectedReason(APath);
    if (reason)
        SayPassedOver(AKey, APath, *reason);
    return !reason;
}

std::string TParam::FileName()
{
    return GetProgramDataFolder() + "config.ini";
}

std::string TParam::AdminFileName()
{
    return GetProgramDataFolder() + "admin.ini";
}

std::string TParam::ReadValue(const std::string& AKey, const std::string& ADefault)
{
    return ReadSettings()->Read(FileName(), AKey).value_or(ADefault);
}

void TParam::WriteValue(const std::string& AKey, const std::string& AValue)
{
    TIniFile(FileName()).Write(Section, AKey, AValue);
}

bool TParam::GetAutoUpdate()
{
    return ReadBool("AUTO_UPDATE", constants::AutoUpdateDefault.data());
}
void TParam::SetAutoUpdate(bool AValue)
{
    WriteBool("AUTO_UPDATE", AValue);
}
bool TParam::GetAutoUpdateOnlyWorkDay()
{
    return ReadBool("AUTO_UPDATE_ONLY_WORK_DAY", "true");
}
void TParam::SetAutoUpdateOnlyWorkDay(bool AValue)
{
    WriteBool("AUTO_UPDATE_ONLY_WORK_DAY", AValue);
}
bool TParam::GetAutoHide()
{
    return ReadBool("AUTO_HIDE", "false");
}
bool TParam::GetAutoUpdatePlanner()
{
    return ReadBool("AUTO_UPDATE_PLANNER", "false");
}
void TParam::SetAutoUpdatePlanner(bool AValue)
{
    WriteBool("AUTO_UPDATE_PLANNER", AValue);
}
int TParam::GetAutoUpdateFrom()
{
    return ReadInt("AUTO_UPDATE_FROM", "10");
}
void TParam::SetAutoUpdateFrom(int AValue)
{
    WriteValue("AUTO_UPDATE_FROM", std::to_string(AValue));
}
int TParam::GetAutoUpdateTo()
{
    return ReadInt("AUTO_UPDATE_TO", "11");
}
void TParam::SetAutoUpdateTo(int AValue)
{
    WriteValue("AUTO_UPDATE_TO", std::to_string(AValue));
}
bool TParam::GetDebug()
{
    return ReadBool("DEBUG", "false");
}
void TParam::SetDebug(bool AValue)
{
    WriteBool("DEBUG", AValue);
}
bool TParam::GetDisabledCheckInternet()
{
    return ReadBool("IS_DISABLED_CHECK_INTERNET", "false");
}
void TParam::SetDisabledCheckInternet(bool AValue)
{
    WriteBool("IS_DISABLED_CHECK_INTERNET", AValue);
}
bool TParam::GetSetCertificateFolder()
{
    return ReadBool("IS_SET_CERTIFICATE_FOLDER", "false");
}
void TParam::SetSetCertificateFolder(bool AValue)
{
    WriteBool("IS_SET_CERTIFICATE_FOLDER", AValue);
}
bool TParam::GetOnlyClientForService()
{
    return ReadBool("ONLY_CLIENT_FOR_SERVICE", "false");
}
bool TParam::GetSkipThread()
{
    return ReadBool("SKIP_THREAD", "false");
}
int TParam::GetArrivalQueueMb()
{
    return std::clamp(ReadInt("REQUEST_QUEUE_MB", "256"), 1, 1 << 20);
}
std::string TParam::GetAppId()
{
    return ReadValue("APP_ID", "");
}
void TParam::SetAppId(const std::string& AValue)
{
    WriteValue("APP_ID", AValue);
}
std::string TParam::GetAuth()
{
    return ReadValue("AUTH", "");
}

TParam::TRedisServer TParam::GetRedisServer(bool ATestMode)
{
    const auto address = ReadTrusted({ATestMode ? "REDIS_TEST_HOST" : "REDIS_HOST", "REDIS_PORT"});
    const auto password = ReadSettings()->Read(FileName(), ATestMode ? "REDIS_TEST_PASSWORD" : "REDIS_PASSWORD");
    return {address[0].value_or(std::string(ATestMode ? constants::RedisTestHost : constants::RedisHost)),
            StrToInt(address[1].value_or(std::to_string(constants::RedisPort))),
            password.value_or(std::string(ATestMode ? constants::RedisTestPassword : constants::RedisPassword))};
}

std::string TParam::GetRedisHost()
{
    return ReadTrustedText("REDIS_HOST", constants::RedisHost);
}
std::string TParam::GetRedisTestHost()
{
    return ReadTrustedText("REDIS_TEST_HOST", constants::RedisTestHost);
}
int TParam::GetRedisPort()
{
    return StrToInt(ReadTrustedText("REDIS_PORT", std::to_string(constants::RedisPort)));
}
std::string TParam::GetRedisPassword()
{
    return ReadText("REDIS_PASSWORD", constants::RedisPassword);
}
std::string TParam::GetRedisTestPassword()
{
    return ReadText("REDIS_TEST_PASSWORD", constants::RedisTestPassword);
}
std::string TParam::GetWebUrl()
{
    return ReadTrustedText("WEB_URL", constants::WebUrl);
}
std::string TParam::GetWebTestUrl()
{
    return ReadTrustedText("WEB_TEST_URL", constants::WebTestUrl);
}
std::string TParam::GetApiUrl()
{
    return ReadTrustedText("API_URL", constants::ApiUrl);
}
std::string TParam::GetDocsUrl()
{
    return ReadTrustedText("DOCS_URL", constants::DocsUrl);
}
std::string TParam::GetServiceUrl()
{
    return ReadText("SERVICE_URL", constants::ServiceUrl);
}
std::string TParam::GetServiceLogDir()
{
    return ReadValue("SERVICE_LOG_DIR", "");
}
std::string TParam::GetTlsCaFile()
{
    return ReadTrustedText("TLS_CA_FILE", "");
}
std::string TParam::GetUpdateSignerCert()
{
    return ReadTrustedText("UPDATE_SIGNER_CERT", "");
}

std::string TParam::GetSignLibrary()
{
    const std::string library = ReadTrustedText("SIGN_LIBRARY", constants::SignLibrary);
    return AcceptsCodeFile("SIGN_LIBRARY", library) ? library : std::string(constants::SignLibrary);
}
std::string TParam::GetPkcs11Modules()
{
    return ReadTrustedText("PKCS11_MODULES", "");
}

}  // namespace korvel
