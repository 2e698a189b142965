#include "KeyOptions.h"

#include "CommandOptions.h"
#include "LogMark.h"
#include "SecretFile.h"

#include "foundation/EnvironmentSecret.h"
#include "signing/Sign.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korvel::cli {

const char* const KeyOptionsUsage =
    "--creator NAME (--file PATH | --device-type TYPE --device DEVICE | --login ID --token-env VAR) "
    "[--login USER] [--edrpou CODE] (--password-env VAR | --password-file PATH|-)";

namespace {

// What the options said, before it becomes a key.
struct TGivenOptions {
    std::optional<std::string> Creator;
    std::optional<std::string> File;
    std::optional<std::string> DeviceType;
    std::optional<std::string> Device;
    std::optional<std::string> Login;
    std::optional<std::string> TokenEnv;
    std::optional<std::string> Edrpou;
    std::optional<std::string> PasswordEnv;
    std::optional<std::string> PasswordFile;
};

struct TKeyOption {
    std::string_view Name;
    std::optional<std::string> TGivenOptions::*Value;
};

constexpr TKeyOption KeyOptions[] = {
    {"--creator", &TGivenOptions::Creator},
    {"--file", &TGivenOptions::File},
    {"--device-type", &TGivenOptions::DeviceType},
    {"--device", &TGivenOptions::Device},
    {"--login", &TGivenOptions::Login},
    {"--token-env", &TGivenOptions::TokenEnv},
    {"--edrpou", &TGivenOptions::Edrpou},
    {"--password-env", &TGivenOptions::PasswordEnv},
    {"--password-file", &TGivenOptions::PasswordFile},
};

const TKeyOption* FindKeyOption(std::string_view AName)
{
    const auto* found = std::find_if(std::begin(KeyOptions), std::end(KeyOptions),
                                     [AName](const TKeyOption& AOption) { return AOption.Name == AName; });
    return found == std::end(KeyOptions) ? nullptr : found;
}

TGivenOptions ReadGivenOptions(const std::vector<std::string>& AArgs)
{
    TGivenOptions given;
    TOptionReader reader(AArgs, 0);
    while (const auto name = reader.NextName()) {
        const TKeyOption* option = FindKeyOption(*name);
        if (!option)
            throw NotAKeyOption(*name);
        std::optional<std::string>& value = given.*(option->Value);
        if (value)
            throw EUsage(*name + " задано двічі");
        value = reader.Value(*name);
        if (value->empty())
            throw EUsage(*name + " потребує непорожнього значення");
    }
    return given;
}

// Checks that the options name exactly one key of one kind, with what that kind needs.
void CheckKind(const TGivenOptions& AGiven)
{
    if (!AGiven.Creator)
        throw EUsage("потрібен --creator: АЦСК, що видав ключ");
    if (AGiven.DeviceType.has_value() != AGiven.Device.has_value())
        throw EUsage("--device-type і --device задають разом");
    const int kinds = int(AGiven.File.has_value()) + int(AGiven.Device.has_value()) + int(AGiven.TokenEnv.has_value());
    if (kinds == 0)
        throw EUsage("ключ не вказано: задайте --file, --device-type з --device або --login з --token-env");
    if (kinds > 1)
        throw EUsage("--file, --device-type з --device і --token-env вказують різні ключі: задайте щось одне");
    if (AGiven.TokenEnv && !AGiven.Login)
        throw EUsage("хмарний ключ потребує --login: ідентифікатор ключа або код ДРФО власника");
    if (AGiven.File && AGiven.Login)
        throw EUsage("--login задають для ключа на пристрої чи хмарного ключа, а не для файлу ключа");
    if (AGiven.PasswordEnv && AGiven.PasswordFile)
        throw EUsage("--password-env і --password-file не поєднуються");
    if (!AGiven.PasswordEnv && !AGiven.PasswordFile)
        throw EUsage("ключ потребує пароля: --password-env VAR або --password-file PATH");
}

// A list position when AText is all decimal digits; -1 for a name.
std::int32_t IndexOf(const std::string& AOption, const std::string& AText)
{
    if (!std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const auto value = ParseInt64(AText);
    if (!value || *value > std::numeric_limits<std::int32_t>::max())
        throw EUsage(AOption + ": номер " + AText + " завеликий");
    return static_cast<std::int32_t>(*value);
}

// The display form of a medium: "[" + device + "] " + media type.
std::string MediumText(const std::string& ADevice, const std::string& AType)
{
    return "[" + ADevice + "] " + AType;
}

// An index is kept as its plain number, so "007" and "7" name the same medium.
std::string GivenText(std::int32_t AIndex, const std::string& AName)
{
    return AIndex >= 0 ? std::to_string(AIndex) : AName;
}

// Secrets already taken out of the environment, by variable, for a later key that names the same
// variable (the agent's keys often share a PIN). Process memory, unlike the environment, is not
// handed to the programs this one starts.
std::map<std::string, std::string>& TakenEnvironmentSecrets()
{
    static std::map<std::string, std::string> taken;
    return taken;
}

std::string EnvironmentSecret(const std::string& AOption, const std::string& AVariable)
{
    auto& taken = TakenEnvironmentSecrets();
    if (const char* value = std::getenv(AVariable.c_str()); value && *value == '\0')
        throw EUsage(AOption + ": змінна середовища " + AVariable + " порожня");
    // Read once: gone from the environment, its bytes wiped, so that neither the programs this one
    // starts nor a look at its environment find it.
    std::optional<std::string> secret = TakeEnvironmentSecret(AVariable.c_str());
    if (!secret) {
        if (const auto found = taken.find(AVariable); found != taken.end())
            return found->second;
        throw EUsage(AOption + ": змінну середовища " + AVariable + " не задано");
    }
    taken[AVariable] = *secret;
    return std::move(*secret);
}

// One medium that a device key's options may name.
struct TMedium {
    std::int32_t TypeIndex;
    std::int32_t DeviceIndex;
    std::string Name;
};

// Every medium whose type and device match the key's options: by index where an index was given, by name
// otherwise (the given names are those in pkDeviceName).
std::vector<TMedium> MatchingMedia(const TPrivateKey& AKey)
{
    const bool byIndices = AKey.pkTypeIndex >= 0 && AKey.pkDeviceIndex >= 0;
    std::vector<std::string> types;
    TSign::UpdateDeviceTypeList(types);
    std::vector<TMedium> found;
    for (std::int32_t type = 0; type < static_cast<std::int32_t>(types.size()); ++type) {
        if (AKey.pkTypeIndex >= 0 && type != AKey.pkTypeIndex)
            continue;
        std::vector<std::string> devices;
        TSign::UpdateDeviceList(static_cast<std::uint32_t>(type), devices);
        for (std::int32_t device = 0; device < static_cast<std::int32_t>(devices.size()); ++device) {
            if (AKey.pkDeviceIndex >= 0 && device != AKey.pkDeviceIndex)
                continue;
            const std::string given =
                MediumText(GivenText(AKey.pkDeviceIndex, devices[device]), GivenText(AKey.pkTypeIndex, types[type]));
            if (byIndices || given == AKey.pkDeviceName)
                found.push_back({type, device, MediumText(devices[device], types[type])});
        }
    }
    return found;
}

// Why a load gave false. For a file only a key container without a usable key does that, and the signer logs the
// container's error, if any, after the line that begins the file's load; a cloud key gives false only for an answer
// without a signature, which is not logged.
std::string NotLoadedReason(const TPrivateKey& AKey, const std::vector<std::string>& ALogged)
{
    const std::string prefix = "ключ не завантажено: ";
    if (!AKey.pkIsFile)
        return prefix + "відповідь хмарного сервісу не містить підпису";
    const auto fileLoad = std::find_if(ALogged.rbegin(), ALogged.rend(), [](const std::string& AMessage) {
        return AMessage.starts_with("Загрузка ключа із файлу ");
    });
    if (fileLoad != ALogged.rend() && fileLoad != ALogged.rbegin())
        return prefix + ALogged.back();
    return prefix + "у файлі немає ключа, який можна прочитати";
}

}  // namespace

bool IsKeyOption(std::string_view AName)
{
    return FindKeyOption(AName) != nullptr;
}

EUsage NotAKeyOption(const std::string& AName)
{
    if (AName == "--password" || AName == "--token")
        return EUsage(AName + " не приймається: командний рядок бачить кожен користувач системи; задайте " + AName +
                      "-env VAR" + (AName == "--password" ? " або --password-file PATH" : ""));
    return EUsage("невідомий параметр " + AName);
}

TPrivateKey ParseKeyOptions(const std::vector<std::string>& AArgs)
{
    const TGivenOptions given = ReadGivenOptions(AArgs);
    CheckKind(given);
    TPrivateKey key;
    key.pkCreatorName = *given.Creator;
    key.pkLogin = given.Login.value_or("");
    key.pkEdrpou = given.Edrpou.value_or("");
    if (given.File) {
        key.pkIsFile = true;
        key.pkFileName = *given.File;
    } else if (given.Device) {
        key.pkTypeIndex = IndexOf("--device-type", *given.DeviceType);
        key.pkDeviceIndex = IndexOf("--device", *given.Device);
        key.pkDeviceName =
            MediumText(GivenText(key.pkDeviceIndex, *given.Device), GivenText(key.pkTypeIndex, *given.DeviceType));
    } else {
        key.pkToken = EnvironmentSecret("--token-env", *given.TokenEnv);
    }
    key.pkPassword = given.PasswordEnv ? EnvironmentSecret("--password-env", *given.PasswordEnv)
                                       : ReadSecretFile("--password-file", *given.PasswordFile);
    return key;
}

void ResolveKeyMedia(TPrivateKey& AKey)
{
    if (AKey.pkIsFile)
        return;
    const bool cloudAuthority = TSign::IsCloudKey(AKey.pkCreatorName);
    if (AKey.pkDeviceName.empty()) {
        if (!cloudAuthority)
            throw std::runtime_error("\"" + AKey.pkCreatorName +
                                     "\" не є хмарним АЦСК зі списку АЦСК: його ключі задають --file "
                                     "або --device-type з --device");
        return;
    }
    // The signer would take such a key for a cloud key and never look at the device.
    if (cloudAuthority)
        throw std::runtime_error("\"" + AKey.pkCreatorName +
                                 "\" є хмарним АЦСК: його ключі задають --login і --token-env, а не пристроєм");
    const std::vector<TMedium> media = MatchingMedia(AKey);
    const std::string named =
        AKey.pkTypeIndex >= 0 && AKey.pkDeviceIndex >= 0
            ? "тип " + std::to_string(AKey.pkTypeIndex) + ", пристрій " + std::to_string(AKey.pkDeviceIndex)
            : "\"" + AKey.pkDeviceName + "\" ([DEVICE] TYPE, як задано)";
    if (media.empty())
        throw std::runtime_error("не знайдено носія ключа: " + named + " (їх перелічує korvelctl sign --list-media)");
    if (media.size() > 1)
        throw std::runtime_error("знайдено кілька носіїв ключа: " + named + "; задайте їхні номери");
    AKey.pkTypeIndex = media[0].TypeIndex;
    AKey.pkDeviceIndex = media[0].DeviceIndex;
    AKey.pkDeviceName = media[0].Name;
}

std::shared_ptr<TSign> LoadKey(const TPrivateKey& AKey)
{
    auto sign = std::make_shared<TSign>();
    const TLogMark mark;
    if (!sign->InitialKey(AKey))
        throw std::runtime_error(NotLoadedReason(AKey, mark.MessagesSince()));
    return sign;
}

}  // namespace korvel::cli
