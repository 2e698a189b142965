#include "app/SettingsCheck.h"

#include "foundation/Constants.h"
#include "foundation/FileErrorText.h"
#include "foundation/IniFile.h"
#include "foundation/Param.h"
#include "foundation/ProgramFolders.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace korvel {
namespace {

// A host in the reserved ".invalid" domain is a build's placeholder: no such server exists.
bool IsPlaceholderHost(std::string_view AHost)
{
    const std::string host = AsciiLower(Trim(AHost));
    return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

bool IsSetInFile(const std::string& AKey)
{
    const auto value = TIniFile(TParam::FileName()).Read("APP", AKey);
    return value && !Trim(*value).empty();
}

// The settings template beside the installed programs, "" when there is none.
std::string TemplateFile()
{
    const std::string exe = GetExePath();
    if (exe.empty())
        return "";
    std::error_code error;
    const auto path = std::filesystem::path(exe).parent_path() / KORVEL_DATADIR_FROM_BINDIR / "korvel/config.ini";
    return std::filesystem::is_regular_file(path, error) ? path.lexically_normal().string() : "";
}

// "" when config.ini can be read; else why not.
std::string FileProblem(const std::string& AFileName)
{
    if (std::ifstream(AFileName).is_open())
        return "";
    const int error = errno;
    if (error == ENOENT)
        return "Не знайдено файл налаштувань " + AFileName;
    std::string problem = "Немає доступу до файлу налаштувань " + AFileName + ": " + FileErrorReason(error);
    // The machine-wide folder is shared with the group korvel: a user outside it cannot read it.
    if (error == EACCES)
        problem += " (додайте користувача до групи korvel)";
    return problem;
}

std::string HostSetting(bool ATestMode)
{
    return std::string("адресу сервера Redis (") + (ATestMode ? "REDIS_TEST_HOST" : "REDIS_HOST") + ")";
}

}  // namespace

std::vector<std::string> MissingServerSettings(bool ATestMode)
{
    const std::string passwordKey = ATestMode ? "REDIS_TEST_PASSWORD" : "REDIS_PASSWORD";
    std::vector<std::string> missing;
    // The address counts only where it is taken from: admin.ini, or a config.ini no one else can change.
    if (IsPlaceholderHost(TParam::GetRedisServer(ATestMode).Host))
        missing.push_back(HostSetting(ATestMode));
    // The build's password serves any server set up with it: only a build without one leaves it missing.
    if (Trim(ATestMode ? constants::RedisTestPassword : constants::RedisPassword).empty() && !IsSetInFile(passwordKey))
        missing.push_back("пароль Redis (" + passwordKey + ")");
    return missing;
}

std::vector<std::string> SettingsReport(bool ATestMode)
{
    const std::vector<std::string> missing = MissingServerSettings(ATestMode);
    if (missing.empty())
        return {};
    const std::string fileName = TParam::FileName();
    std::vector<std::string> lines;
    if (const std::string problem = FileProblem(fileName); !problem.empty())
        lines.push_back(problem);
    // One line per setting, each readable on its own.
    for (const std::string& name : missing)
        lines.push_back("Не вказано " + name);
    std::string where = "Вкажіть у розділі [APP] файлу " + fileName;
    if (const std::string sample = TemplateFile(); !sample.empty())
        where += " (зразок: " + sample + ")";
    lines.push_back(where);
    if (std::find(missing.begin(), missing.end(), HostSetting(ATestMode)) != missing.end())
        lines.push_back("Адресу сервера беруть з файлу " + TParam::AdminFileName() + " або з " + fileName +
                        ", лише поки їх не можуть змінити інші користувачі, крім root");
    const std::string passwordKey = ATestMode ? "REDIS_TEST_PASSWORD" : "REDIS_PASSWORD";
    lines.push_back("Пароль Redis (" + passwordKey +
                    "), якщо сервер не приймає вбудованого, записують зашифрованим: korvelctl secret encipher "
                    "'пароль'");
    return lines;
}

}  // namespace korvel
