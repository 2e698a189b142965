#include "foundation/Param.h"

#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/IniSectionCache.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/StrictInt.h"
#include "foundation/TextUtils.h"

#include <algorithm>

namespace korvel {
namespace {

const char* const Section = "APP";

bool ReadBool(std::string_view AKey, const char* ADefault)
{
    return AsciiLower(TParam::ReadValue(std::string(AKey), ADefault)) == "true";
}

void WriteBool(std::string_view AKey, bool AValue)
{
    TParam::WriteValue(std::string(AKey), AValue ? "true" : "false");
}

int ReadInt(std::string_view AKey, const char* ADefault)
{
    return StrToInt(TParam::ReadValue(std::string(AKey), ADefault));
}

std::string ReadText(std::string_view AKey, std::string_view ADefault)
{
    return TParam::ReadValue(std::string(AKey), std::string(ADefault));
}

// A request reads several values: the parsed file is kept, and checked against the file each time.
// Never destroyed: a thread may still read a setting while the process ends.
TIniSectionCache* ReadSettings()
{
    static auto* const file = new TIniSectionCache(Section);
    return file;
}

}  // namespace

std::string TParam::FileName()
{
    return GetProgramDataFolder() + "config.ini";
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
    return ReadBool(setting::AutoUpdate, constants::AutoUpdateDefault.data());
}
void TParam::SetAutoUpdate(bool AValue)
{
    WriteBool(setting::AutoUpdate, AValue);
}
bool TParam::GetAutoUpdateOnlyWorkDay()
{
    return ReadBool(setting::AutoUpdateOnlyWorkDay, "true");
}
void TParam::SetAutoUpdateOnlyWorkDay(bool AValue)
{
    WriteBool(setting::AutoUpdateOnlyWorkDay, AValue);
}
bool TParam::GetAutoHide()
{
    return ReadBool(setting::AutoHide, "false");
}
bool TParam::GetAutoUpdatePlanner()
{
    return ReadBool(setting::AutoUpdatePlanner, "false");
}
void TParam::SetAutoUpdatePlanner(bool AValue)
{
    WriteBool(setting::AutoUpdatePlanner, AValue);
}
int TParam::GetAutoUpdateFrom()
{
    return ReadInt(setting::AutoUpdateFrom, "10");
}
void TParam::SetAutoUpdateFrom(int AValue)
{
    WriteValue(std::string(setting::AutoUpdateFrom), std::to_string(AValue));
}
int TParam::GetAutoUpdateTo()
{
    return ReadInt(setting::AutoUpdateTo, "11");
}
void TParam::SetAutoUpdateTo(int AValue)
{
    WriteValue(std::string(setting::AutoUpdateTo), std::to_string(AValue));
}
bool TParam::GetDebug()
{
    return ReadBool(setting::Debug, "false");
}
void TParam::SetDebug(bool AValue)
{
    WriteBool(setting::Debug, AValue);
}
bool TParam::GetDisabledCheckInternet()
{
    return ReadBool(setting::DisabledCheckInternet, "false");
}
void TParam::SetDisabledCheckInternet(bool AValue)
{
    WriteBool(setting::DisabledCheckInternet, AValue);
}
bool TParam::GetSetCertificateFolder()
{
    return ReadBool(setting::SetCertificateFolder, "false");
}
void TParam::SetSetCertificateFolder(bool AValue)
{
    WriteBool(setting::SetCertificateFolder, AValue);
}
bool TParam::GetOnlyClientForService()
{
    return ReadBool(setting::OnlyClientForService, "false");
}
bool TParam::GetSkipThread()
{
    return ReadBool(setting::SkipThread, "false");
}
int TParam::GetArrivalQueueMb()
{
    return std::clamp(ReadInt(setting::RequestQueueMb, "256"), 1, 1 << 20);
}
std::string TParam::GetAppId()
{
    return ReadText(setting::AppId, "");
}
void TParam::SetAppId(const std::string& AValue)
{
    WriteValue(std::string(setting::AppId), AValue);
}
std::string TParam::GetAuth()
{
    return ReadText(setting::Auth, "");
}

TParam::TRedisServer TParam::GetRedisServer(bool ATestMode)
{
    const auto values = ReadSettings()->Read(
        FileName(),
        {std::string(ATestMode ? setting::RedisTestHost : setting::RedisHost), std::string(setting::RedisPort),
         std::string(ATestMode ? setting::RedisTestPassword : setting::RedisPassword)});
    return {values[0].value_or(std::string(ATestMode ? constants::RedisTestHost : constants::RedisHost)),
            StrToInt(values[1].value_or(std::to_string(constants::RedisPort))),
            values[2].value_or(std::string(ATestMode ? constants::RedisTestPassword : constants::RedisPassword))};
}

std::string TParam::GetRedisHost()
{
    return ReadText(setting::RedisHost, constants::RedisHost);
}
std::string TParam::GetRedisTestHost()
{
    return ReadText(setting::RedisTestHost, constants::RedisTestHost);
}
int TParam::GetRedisPort()
{
    return StrToInt(ReadText(setting::RedisPort, std::to_string(constants::RedisPort)));
}
std::string TParam::GetRedisPassword()
{
    return ReadText(setting::RedisPassword, constants::RedisPassword);
}
std::string TParam::GetRedisTestPassword()
{
    return ReadText(setting::RedisTestPassword, constants::RedisTestPassword);
}
std::string TParam::GetWebUrl()
{
    return ReadText(setting::WebUrl, constants::WebUrl);
}
std::string TParam::GetWebTestUrl()
{
    return ReadText(setting::WebTestUrl, constants::WebTestUrl);
}
std::string TParam::GetApiUrl()
{
    return ReadText(setting::ApiUrl, constants::ApiUrl);
}
std::string TParam::GetDocsUrl()
{
    return ReadText(setting::DocsUrl, constants::DocsUrl);
}
std::string TParam::GetServiceUrl()
{
    return ReadText(setting::ServiceUrl, constants::ServiceUrl);
}
std::string TParam::GetServiceLogDir()
{
    return ReadText(setting::ServiceLogDir, "");
}
std::string TParam::GetTlsCaFile()
{
    return ReadText(setting::TlsCaFile, "");
}
std::string TParam::GetUpdateSignerCert()
{
    return ReadText(setting::UpdateSignerCert, "");
}

std::string TParam::GetSignLibrary()
{
    return ReadText(setting::SignLibrary, constants::SignLibrary);
}
std::string TParam::GetPkcs11Modules()
{
    return ReadText(setting::Pkcs11Modules, "");
}

}  // namespace korvel
