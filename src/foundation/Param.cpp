/*
 * Reads and writes the program's settings in section "APP" of config.ini, turning the stored text
 * into booleans, integers and strings with a default per key. Plain getters read through one
 * cached parse of config.ini. Settings that load code, pick certificates or name servers go
 * through ReadTrusted instead: it looks in admin.ini first and then in config.ini, and takes a
 * value only from a file whose read state is marked protected. Setters write config.ini directly
 * through TIniFile. A value that is passed over is logged once per key and file.
 */
#include "foundation/Param.h"

#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/IniSectionCache.h"
#include "foundation/Log.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProtectedFile.h"
#include "foundation/SettingKeys.h"
#include "foundation/StrictInt.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace korvel {
namespace {

const char* const Section = "APP";

// Only text that lowers to "true" counts as true. "TRUE" does, while "1", "yes" or a typo give
// false even when the default is "true".
bool ReadBool(std::string_view AKey, const char* ADefault)
{
    return AsciiLower(TParam::ReadValue(std::string(AKey), ADefault)) == "true";
}

void WriteBool(std::string_view AKey, bool AValue)
{
    TParam::WriteValue(std::string(AKey), AValue ? "true" : "false");
}

// The default is given as text so that it goes through the same StrToInt as a stored value.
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
    // Both caches parse section "APP". This one is only ever read with config.ini's path and the
    // admin one only with admin.ini's, so neither displaces the other's parse.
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
        // The newline separates key from file, so key "A" with file "B" and key "AB" with an empty
        // file make different entries. A pair already present returns before logging.
        if (!said.insert(AKey + "\n" + AFileName).second)
            return;
    }
    // Logged outside the lock, so a slow log write does not hold up other callers.
    TLog::Log("Параметр " + AKey + " з " + AFileName + " не взято (" + AReason + "): діє типове значення");
}

const std::string OthersMayWrite = "файл можуть змінити інші користувачі";

// The values of settings that load code, choose whom to trust or name the servers, in AKeys' order:
// from admin.ini, else from config.ini, each only while the file read is protected.
std::vector<std::optional<std::string>> ReadTrusted(const std::vector<std::string>& AKeys)
{
    // Each file is read once for all of AKeys, so the keys of one call come from one state of each
    // file. ReadState gives a value or none per key, in AKeys' order, and a Protected flag.
    const auto admin = ReadAdminSettings()->ReadState(TParam::AdminFileName(), AKeys);
    const auto shared = ReadSettings()->ReadState(TParam::FileName(), AKeys);
    std::vector<std::optional<std::string>> values(AKeys.size());
    for (std::size_t i = 0; i < AKeys.size(); ++i) {
        // admin.ini is looked at first, and the first file that holds the key in a protected state
        // wins. A key present in an unprotected admin.ini and a protected config.ini is logged for
        // admin.ini and taken from config.ini. When no protected file holds it, the entry stays
        // empty and the caller's default applies.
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

std::string ReadTrustedText(std::string_view AKey, std::string_view ADefault)
{
    return ReadTrusted({std::string(AKey)})[0].value_or(std::string(ADefault));
}

}  // namespace

// A path such as "/opt/x/libx.so" that exists is accepted only when UnprotectedReason gives no
// reason. A name without '/' is not checked at all.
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

// Reads config.ini only; admin.ini is not consulted here and no protection check is made.
std::string TParam::ReadValue(const std::string& AKey, const std::string& ADefault)
{
    return ReadSettings()->Read(FileName(), AKey).value_or(ADefault);
}

void TParam::WriteValue(const std::string& AKey, const std::string& AValue)
{
    // A fresh TIniFile is used for each write; the read cache notices the changed file at its next
    // read.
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
    // Clamped to 1..1048576 MB: a stored "0" or a negative number gives 1, and "2000000" gives
    // 1048576.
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

namespace {

const std::vector<std::string> RedisTlsKeys = {std::string(setting::RedisTls), std::string(setting::RedisTlsCaFile),
                                               std::string(setting::RedisTlsCertFile),
                                               std::string(setting::RedisTlsKeyFile)};

// AValues: the settings of RedisTlsKeys, in that order.
TParam::TRedisTls ToRedisTls(const std::optional<std::string>* AValues)
{
    // Index 0 is the enable flag, compared with "true" after lowering as in ReadBool. Indexes 1 to
    // 3 are the CA, certificate and key files, each "" when absent.
    return {AsciiLower(AValues[0].value_or("false")) == "true", AValues[1].value_or(""), AValues[2].value_or(""),
            AValues[3].value_or("")};
}

}  // namespace

TParam::TRedisServer TParam::GetRedisServer(bool ATestMode)
{
    // keys holds the host, then the port, then the four TLS keys, so address[2] onward is what
    // ToRedisTls expects.
    std::vector<std::string> keys = {std::string(ATestMode ? setting::RedisTestHost : setting::RedisHost),
                                     std::string(setting::RedisPort)};
    keys.insert(keys.end(), RedisTlsKeys.begin(), RedisTlsKeys.end());
    // Host, port and TLS settings come from one ReadTrusted call and so from one state of each
    // file.
    const auto address = ReadTrusted(keys);
    // The password is read from config.ini alone, without the protection check.
    const auto password =
        ReadSettings()->Read(FileName(), std::string(ATestMode ? setting::RedisTestPassword : setting::RedisPassword));
    return {address[0].value_or(std::string(ATestMode ? constants::RedisTestHost : constants::RedisHost)),
            StrToInt(address[1].value_or(std::to_string(constants::RedisPort))),
            password.value_or(std::string(ATestMode ? constants::RedisTestPassword : constants::RedisPassword)),
            ToRedisTls(address.data() + 2)};
}

TParam::TRedisTls TParam::GetRedisTls()
{
    return ToRedisTls(ReadTrusted(RedisTlsKeys).data());
}

std::string TParam::GetRedisHost()
{
    return ReadTrustedText(setting::RedisHost, constants::RedisHost);
}
std::string TParam::GetRedisTestHost()
{
    return ReadTrustedText(setting::RedisTestHost, constants::RedisTestHost);
}
int TParam::GetRedisPort()
{
    return StrToInt(ReadTrustedText(setting::RedisPort, std::to_string(constants::RedisPort)));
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
    return ReadTrustedText(setting::WebUrl, constants::WebUrl);
}
std::string TParam::GetWebTestUrl()
{
    return ReadTrustedText(setting::WebTestUrl, constants::WebTestUrl);
}
std::string TParam::GetApiUrl()
{
    return ReadTrustedText(setting::ApiUrl, constants::ApiUrl);
}
std::string TParam::GetDocsUrl()
{
    return ReadTrustedText(setting::DocsUrl, constants::DocsUrl);
}
std::string TParam::GetServiceUrl()
{
    // The service URL and log folder are plain config.ini reads, with no protection check.
    return ReadText(setting::ServiceUrl, constants::ServiceUrl);
}
std::string TParam::GetServiceLogDir()
{
    return ReadText(setting::ServiceLogDir, "");
}
std::string TParam::GetTlsCaFile()
{
    return ReadTrustedText(setting::TlsCaFile, "");
}
bool TParam::GetOcspStatusRequired()
{
    // Same "true" rule as ReadBool, but the value is taken only from a protected file.
    return AsciiLower(ReadTrustedText(setting::OcspStatusRequired, "false")) == "true";
}
std::string TParam::GetUpdateSignerCert()
{
    return ReadTrustedText(setting::UpdateSignerCert, "");
}

std::string TParam::GetSignLibrary()
{
    const std::string library = ReadTrustedText(setting::SignLibrary, constants::SignLibrary);
    // A library that AcceptsCodeFile refuses is replaced by constants::SignLibrary, which is not
    // itself checked here.
    return AcceptsCodeFile(std::string(setting::SignLibrary), library) ? library : std::string(constants::SignLibrary);
}
std::string TParam::GetPkcs11Modules()
{
    return ReadTrustedText(setting::Pkcs11Modules, "");
}

}  // namespace korvel
