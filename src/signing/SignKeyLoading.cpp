/*
 * Loads a signer's private key into a library context from a key file, a JKS container or a key
 * device, or proves a cloud key by making a test signature, then records the key certificate's
 * details. InitialKey holds FSignLock and a library scope, applies the authority's settings, makes
 * a fresh context, checks the key's fields and hands off to ReadKey. The file and device reads
 * store Key and then call ReadCertificateData, which needs that Key. Library errors go through
 * FailKeyRead, which releases the context before throwing. For JKS containers, GetJKSKeyAlias
 * picks an entry and GetJKSKeyData pulls its bytes for a read from memory.
 */
#include "signing/Sign.h"

#include "foundation/DateTime.h"
#include "foundation/Log.h"
#include "foundation/TextCodec.h"
#include "signing/AnsiSecret.h"
#include "signing/CertificateUsage.h"
#include "signing/LibraryError.h"
#include "signing/SignState.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace korvel {

namespace {

// Only this spelling marks a JKS container; ".JKS" is read as an ordinary key file.
const std::string JksExtension = ".jks";
// A container's aliases are looked at up to this many.
constexpr unsigned long MaxJksAliases = 52;
// The device password field, without its terminating zero.
constexpr std::size_t MaxDevicePasswordBytes = EU_KEY_MEDIA_PASSWORD_SIZE - 1;

const std::string NotInitialised = "Не ініціалізована бібліотека підпису";
const std::string DevicePasswordTooLong =
    "ReadKeyFromDevice:Пароль до носія ключа довший за " + std::to_string(MaxDevicePasswordBytes) + " байти";

// Each failure in this file becomes a std::runtime_error whose what() is AMessage.
[[noreturn]] void Raise(const std::string& AMessage)
{
    throw std::runtime_error(AMessage);
}

// Reads the process-wide interface pointer and throws instead of returning null, so callers can
// dereference the result at once.
const TEUSignInterface& Library()
{
    const TEUSignInterface* library = SignState().CPInterface;
    if (!library)
        Raise(NotInitialised);
    return *library;
}

// From the last dot of the file's own name; "" without one.
std::string FileExtension(const std::string& AFileName)
{
    const auto dot = AFileName.rfind('.');
    const auto slash = AFileName.rfind('/');
    // Only a dot inside the last path part counts: "/keys/a.b/key" gives "", and "/keys/Key.jks"
    // gives ".jks".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return AFileName.substr(dot);
}

bool FileExists(const std::string& AFileName)
{
    // The error_code overload turns a missing or unreadable path into false instead of throwing; a
    // directory also gives false.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(AFileName), error);
}

std::string TextOf(const char* AAnsi)
{
    return AAnsi ? AnsiToUtf8(AAnsi) : std::string();
}

// The library's times are UTC; the program's date-times are local. An unset time is no date.
TDateTime LocalDateTimeOf(const EU_TIME& ATime)
{
    // A zero year marks a time the library never filled, and 0 stands for the empty date-time.
    if (ATime.wYear == 0)
        return 0;
    return DateTimeFromTimePoint(TimePointFromUtcParts(
        {ATime.wYear, ATime.wMonth, ATime.wDay, ATime.wHour, ATime.wMinute, ATime.wSecond, ATime.wMilliseconds}));
}

TCertInfoRec CertInfoOf(const EU_CERT_INFO_EX& AInfo)
{
    // TextOf turns a null field into an empty string; of the certificate's times, only the end
    // time is kept.
    TCertInfoRec info;
    info.Serial = TextOf(AInfo.pszSerial);
    info.SubjFullName = TextOf(AInfo.pszSubjFullName);
    info.SubjOrg = TextOf(AInfo.pszSubjOrg);
    info.SubjDRFOCode = TextOf(AInfo.pszSubjDRFOCode);
    info.SubjEDRPOUCode = TextOf(AInfo.pszSubjEDRPOUCode);
    info.CertEndTime = LocalDateTimeOf(AInfo.stCertEndTime);
    return info;
}

// The device's key as the library takes it; false when the password does not fit the field.
bool FillKeyMedia(const TPrivateKey& APrivateKey, EU_KEY_MEDIA& AMedia)
{
    // The plain copy is wiped as soon as the ANSI form exists, so only the converted secret
    // remains.
    std::string combined = APrivateKey.GetPassword();
    const TAnsiSecret password(combined);
    WipeText(combined);
    // The check uses the converted byte length, which can differ from the UTF-8 length. At most
    // EU_KEY_MEDIA_PASSWORD_SIZE - 1 bytes are allowed, so the field's last byte stays free.
    if (password.Size() > MaxDevicePasswordBytes)
        return false;
    AMedia.dwTypeIndex = static_cast<unsigned long>(APrivateKey.pkTypeIndex);
    AMedia.dwDevIndex = static_cast<unsigned long>(APrivateKey.pkDeviceIndex);
    // No terminator is copied; the caller's zero-initialised media supplies it.
    std::memcpy(AMedia.szPassword, password.CStr(), password.Size());
    return true;
}

}  // namespace

// Returns false only when ReadKey does. Missing fields, an uninitialised library and library
// errors throw. FPrivateKey and FCloud change only after a successful read.
bool TSign::InitialKey(const TPrivateKey& APrivateKey)
{
    std::lock_guard lock(FSignLock);
    // Holds the library in use, so finalising waits until this load ends.
    const TLibraryScope use;
    if (!use.Library())
        Raise(NotInitialised);
    // Applied before the field check, so a key that fails the check still switches the authority
    // settings in force.
    SetCreatorSettings(APrivateKey.pkCreatorName);
    CreateContext();
    if (!CheckPrivateKey(APrivateKey))
        Raise("ERROR. Не всі поля заповнені.");
    if (!ReadKey(APrivateKey))
        return false;
    FPrivateKey = APrivateKey;
    FCloud = IsCloudPrivateKey(APrivateKey);
    TLog::Log("Ключ загружений успішно (" + FCertInfoRec.Serial + ")");
    return true;
}

bool TSign::IsCloudPrivateKey(const TPrivateKey& APrivateKey)
{
    // A file key from a cloud authority is read locally, not through the cloud.
    return IsCloudKey(APrivateKey.pkCreatorName) && !APrivateKey.pkIsFile;
}

void TSign::CreateContext()
{
    // A signer loads one key; whatever an earlier attempt left is released first.
    FreeKeyContext();
    void* context = nullptr;
    const unsigned long code = Library().CtxCreate(&context);
    if (code != EU_ERROR_NONE)
        Raise(LibraryError("CtxCreate: ", code));
    // Context is set only after a successful create; on failure it stays as FreeKeyContext left
    // it.
    Context = context;
}

bool TSign::CheckPrivateKey(const TPrivateKey& APrivateKey)
{
    // Logs and returns false, so each check below can end in "|| refuse(...)".
    auto refuse = [](const std::string& AMessage) {
        TLog::Log(AMessage);
        return false;
    };
    if (APrivateKey.pkCreatorName.empty())
        return refuse("АЦСК не вказаний");
    if (APrivateKey.pkPassword.empty())
        return refuse("Для приватного ключа не вказаний пароль");
    // The cloud case is checked before pkIsFile, so a cloud key needs a login but no file or
    // device name.
    if (IsCloudPrivateKey(APrivateKey))
        return !APrivateKey.pkLogin.empty() || refuse("Для приватного ключа не вказаний користувач (логін)");
    if (APrivateKey.pkIsFile)
        return !APrivateKey.pkFileName.empty() || refuse("Файл з приватним ключом не обрано");
    return !APrivateKey.pkDeviceName.empty() || refuse("Приватний ключ не обрано");
}

bool TSign::ReadKey(const TPrivateKey& APrivateKey)
{
    if (IsCloudPrivateKey(APrivateKey))
        return !CloudSign(APrivateKey, "Test", true, false, EU_SIGN_TYPE_CADES_T).empty();
    return APrivateKey.pkIsFile ? ReadKeyFromFile(APrivateKey) : ReadKeyFromDevice(APrivateKey);
}

bool TSign::ReadKeyFromFile(const TPrivateKey& APrivateKey)
{
    const std::string& fileName = APrivateKey.pkFileName;
    TLog::Log("Загрузка ключа із файлу " + fileName);
    // The context is released before throwing, so no empty context stays behind.
    if (!FileExists(fileName)) {
        FreeKeyContext();
        Raise("Відсутній файл " + fileName);
    }
    const TEUSignInterface& library = Library();
    const TAnsiSecret password(APrivateKey.pkPassword);
    void* key = nullptr;
    EU_CERT_OWNER_INFO owner{};
    unsigned long code = EU_ERROR_NONE;
    // Only the exact lower-case extension is read as a container; its chosen entry is extracted
    // and read from memory.
    if (FileExtension(fileName) == JksExtension) {
        const auto keyData = GetJKSKeyData(fileName);
        // An unlistable container, or one without entries, gives false instead of an exception.
        if (!keyData)
            return false;
        code = library.CtxReadPrivateKeyBinary(Context, keyData->Data.get(), keyData->Length, password.CStr(), &key,
                                               &owner);
    } else {
        code = library.CtxReadPrivateKeyFile(Context, fileName.c_str(), password.CStr(), &key, &owner);
    }
    if (code != EU_ERROR_NONE)
        FailKeyRead("ReadKeyFromFile: ", code);
    // Stored before ReadCertificateData, which lists the certificates of Key.
    Key = key;
    // The owner info is not used; the certificate details come from ReadCertificateData.
    library.CtxFreeCertOwnerInfo(Context, &owner);
    ReadCertificateData();
    return true;
}

namespace {

// The authorities issue a signing key and a key-agreement key in one container: whether the entry's
// own certificate (the first of its chain) allows signing; true when the entry carries none.
bool JksEntrySigns(const TEUSignInterface& ALibrary, const std::string& AFileName, const char* AAlias)
{
    unsigned char* key = nullptr;
    unsigned long keyLength = 0;
    unsigned long count = 0;
    unsigned char** certificates = nullptr;
    unsigned long* lengths = nullptr;
    const unsigned long code =
        ALibrary.GetJKSPrivateKeyFile(AFileName.c_str(), AAlias, &key, &keyLength, &count, &certificates, &lengths);
    // Each buffer goes to an owner that gives it back to the library when the function ends, on
    // the error path too.
    const TLibraryMemory<unsigned char> ownedKey(key, {&ALibrary});
    const TLibraryMemory<unsigned char*> ownedCertificates(certificates, {&ALibrary});
    const TLibraryMemory<unsigned long> ownedLengths(lengths, {&ALibrary});
    // Only the certificates are needed, so the private key bytes are wiped before they are freed.
    if (key != nullptr)
        OPENSSL_cleanse(key, keyLength);
    if (code != EU_ERROR_NONE)
        return false;
    // Only the entry's first certificate is checked. An entry without certificates counts as
    // signing, so it is not passed over.
    return count == 0 || CertificateAllowsSigning(certificates[0], lengths[0]);
}

}  // namespace

std::string TSign::GetJKSKeyAlias(const std::string& AFileName)
{
    const TEUSignInterface& library = Library();
    std::vector<std::string> aliases;
    // Entries after the first MaxJksAliases are never seen.
    for (unsigned long index = 0; index < MaxJksAliases; ++index) {
        char* alias = nullptr;
        const unsigned long code = library.EnumJKSPrivateKeysFile(AFileName.c_str(), index, &alias);
        const TLibraryMemory<char> owned(alias, {&library});
        if (code == EU_WARNING_END_OF_ENUM)
            break;
        if (code != EU_ERROR_NONE) {
            // A container that cannot be listed whole is not trusted for its first key either.
            TLog::Log(LibraryError("Помилка при отриманні списку ключів. Опис помилки: ", code));
            return {};
        }
        aliases.push_back(alias != nullptr ? std::string(alias) : std::string());
    }
    // With one alias there is nothing to choose. With several, the first whose certificate allows
    // signing wins, else the first alias; for example, [agreement, signing] gives "signing".
    if (aliases.size() > 1)
        for (const std::string& alias : aliases)
            if (JksEntrySigns(library, AFileName, alias.c_str()))
                return TextOf(alias.c_str());
    // Aliases are kept in the library's ANSI form and returned as UTF-8; GetJKSKeyData converts
    // them back.
    return aliases.empty() ? std::string() : TextOf(aliases.front().c_str());
}

std::optional<TLibraryBytes> TSign::GetJKSKeyData(const std::string& AFileName)
{
    const std::string alias = GetJKSKeyAlias(AFileName);
    // No usable entry: the caller returns false instead of throwing.
    if (alias.empty())
        return std::nullopt;
    const TEUSignInterface& library = Library();
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    // Null certificate out-parameters ask for the key bytes only.
    const unsigned long code = library.GetJKSPrivateKeyFile(AFileName.c_str(), Utf8ToAnsi(alias).c_str(), &bytes,
                                                            &length, nullptr, nullptr, nullptr);
    // Wrapped before the error check, so the buffer goes back to the library on both paths.
    TLibraryBytes keyData{TLibraryMemory<unsigned char>(bytes, {&library}), length};
    if (code != EU_ERROR_NONE) {
        TLog::Log(LibraryError("*Помилка при отриманні основних даних. Опис помилки: ", code));
        return std::nullopt;
    }
    return keyData;
}

bool TSign::ReadKeyFromDevice(const TPrivateKey& APrivateKey)
{
    TLog::Log("Загрузка ключа із device " + APrivateKey.pkDeviceName);
    const TEUSignInterface& library = Library();
    EU_KEY_MEDIA media{};
    // The media, password included, is wiped on each exit from this function, throws included.
    const TOnScopeExit wipe([&media] { OPENSSL_cleanse(&media, sizeof media); });
    // A cut password would only be refused by the device, and count against its attempts.
    if (!FillKeyMedia(APrivateKey, media)) {
        FreeKeyContext();
        Raise(DevicePasswordTooLong);
    }
    void* key = nullptr;
    EU_CERT_OWNER_INFO owner{};
    const unsigned long code = library.CtxReadPrivateKey(Context, &media, &key, &owner);
    if (code != EU_ERROR_NONE)
        FailKeyRead("ReadKeyFromDevice:", code);
    Key = key;
    library.CtxFreeCertOwnerInfo(Context, &owner);
    ReadCertificateData();
    return true;
}

void TSign::ReadCertificateData()
{
    const TEUSignInterface& library = Library();
    EU_CERT_INFO_EX* info = nullptr;
    unsigned char* certificate = nullptr;
    unsigned long length = 0;
    // Index 0: the first own certificate is taken as the key's certificate.
    unsigned long code = library.CtxEnumOwnCertificates(Key, 0, &info, &certificate, &length);
    {
        void* key = Key;
        void* context = Context;
        // Runs when the inner block ends, so the buffers are freed before FailKeyRead releases the
        // context they came from.
        const TOnScopeExit release([&] {
            if (info)
                library.CtxFreeCertificateInfoEx(key, info);
            if (certificate)
                library.CtxFreeMemory(context, certificate);
        });
        // A success code without info still counts as a failure.
        if (code == EU_ERROR_NONE && info) {
            FCertInfoRec = CertInfoOf(*info);
            return;
        }
    }
    // A key whose certificate cannot be named cannot be announced or found by requests.
    FailKeyRead("CtxEnumOwnCertificates: ", code == EU_ERROR_NONE ? EU_ERROR_UNKNOWN : code);
}

void TSign::FailKeyRead(const std::string& APrefix, unsigned long ACode)
{
    // The message is formed first, and the context is released before the throw, so no half-loaded
    // key stays.
    const std::string message = LibraryError(APrefix, ACode);
    FreeKeyContext();
    Raise(message);
}

}  // namespace korvel
