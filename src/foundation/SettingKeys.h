/*
 * Names each key of the APP section once, as a string_view constant, and lists them all in one
 * array. The array's size is deduced from its initializer, so a new key has to be added both as a
 * constant and to the array, at its place in the template's order. Nothing checks that the two
 * agree.
 */
#pragma once

// The keys of config.ini's section "APP" that the programs read, one name each, so that the readers (TParam) and
// the installed template of the file cannot drift apart.

#include <array>
#include <string_view>

namespace korvel::setting {

// The string, not the constant's name, is what is looked up in the file. Renaming a constant
// changes nothing there, but changing a string changes which entry is read.
inline constexpr std::string_view RedisHost = "REDIS_HOST";
// A key of its own, not derived from REDIS_HOST; the same holds for the other TEST keys.
inline constexpr std::string_view RedisTestHost = "REDIS_TEST_HOST";
inline constexpr std::string_view RedisPort = "REDIS_PORT";
inline constexpr std::string_view RedisPassword = "REDIS_PASSWORD";
inline constexpr std::string_view RedisTestPassword = "REDIS_TEST_PASSWORD";
// These four keys are distinct from TLS_CA_FILE further down, which has no REDIS_ prefix.
inline constexpr std::string_view RedisTls = "REDIS_TLS";
inline constexpr std::string_view RedisTlsCaFile = "REDIS_TLS_CA_FILE";
inline constexpr std::string_view RedisTlsCertFile = "REDIS_TLS_CERT_FILE";
inline constexpr std::string_view RedisTlsKeyFile = "REDIS_TLS_KEY_FILE";
inline constexpr std::string_view Debug = "DEBUG";
inline constexpr std::string_view WebUrl = "WEB_URL";
inline constexpr std::string_view WebTestUrl = "WEB_TEST_URL";
inline constexpr std::string_view ApiUrl = "API_URL";
// The constant's name drops the key's IS_; SetCertificateFolder does the same.
inline constexpr std::string_view DisabledCheckInternet = "IS_DISABLED_CHECK_INTERNET";
inline constexpr std::string_view DocsUrl = "DOCS_URL";
inline constexpr std::string_view TlsCaFile = "TLS_CA_FILE";
inline constexpr std::string_view AutoUpdate = "AUTO_UPDATE";
inline constexpr std::string_view AutoUpdateOnlyWorkDay = "AUTO_UPDATE_ONLY_WORK_DAY";
inline constexpr std::string_view AutoUpdatePlanner = "AUTO_UPDATE_PLANNER";
inline constexpr std::string_view AutoUpdateFrom = "AUTO_UPDATE_FROM";
inline constexpr std::string_view AutoUpdateTo = "AUTO_UPDATE_TO";
inline constexpr std::string_view UpdateSignerCert = "UPDATE_SIGNER_CERT";
inline constexpr std::string_view AutoHide = "AUTO_HIDE";
inline constexpr std::string_view SkipThread = "SKIP_THREAD";
inline constexpr std::string_view RequestQueueMb = "REQUEST_QUEUE_MB";
inline constexpr std::string_view SetCertificateFolder = "IS_SET_CERTIFICATE_FOLDER";
inline constexpr std::string_view AppId = "APP_ID";
inline constexpr std::string_view OnlyClientForService = "ONLY_CLIENT_FOR_SERVICE";
inline constexpr std::string_view ServiceUrl = "SERVICE_URL";
inline constexpr std::string_view Auth = "AUTH";
inline constexpr std::string_view ServiceLogDir = "SERVICE_LOG_DIR";
inline constexpr std::string_view SignLibrary = "SIGN_LIBRARY";
inline constexpr std::string_view Pkcs11Modules = "PKCS11_MODULES";
// The last key and the last element of All: a key added after it belongs at the end of the array
// too.
inline constexpr std::string_view OcspStatusRequired = "OCSP_STATUS_REQUIRED";

// Every key above, in the order the template of config.ini lists them.
inline constexpr std::array All = {
    RedisHost,
    RedisTestHost,
    RedisPort,
    RedisPassword,
    RedisTestPassword,
    RedisTls,
    RedisTlsCaFile,
    RedisTlsCertFile,
    RedisTlsKeyFile,
    Debug,
    WebUrl,
    WebTestUrl,
    ApiUrl,
    DisabledCheckInternet,
    DocsUrl,
    TlsCaFile,
    AutoUpdate,
    AutoUpdateOnlyWorkDay,
    AutoUpdatePlanner,
    AutoUpdateFrom,
    AutoUpdateTo,
    UpdateSignerCert,
    AutoHide,
    SkipThread,
    RequestQueueMb,
    SetCertificateFolder,
    AppId,
    OnlyClientForService,
    ServiceUrl,
    Auth,
    ServiceLogDir,
    SignLibrary,
    Pkcs11Modules,
    OcspStatusRequired,
};

}  // namespace korvel::setting
