#pragma once

// Typed access to the settings in config.ini, section "APP", in the program-data folder.
// Every getter sees the file as it is at that moment (a parsed copy, checked against the file at
// every read) and every setter writes it at once, so a change made by another process or by hand
// takes effect at the next read.

#include <string>

namespace korvel {

class TParam {
public:
    TParam() = delete;

    // config.ini's full path.
    static std::string FileName();
    // The administrator's file beside it, admin.ini: the settings that load code, choose whom to
    // trust or name the servers are taken from there, or from config.ini, only while no one but root
    // and the running user can change the file.
    static std::string AdminFileName();
    // Whether a library or module that AKey names may be loaded: only a file no one but root and the
    // running user can change, or put another in its place; a refusal is logged once.
    static bool AcceptsCodeFile(const std::string& AKey, const std::string& APath);

    // The value of a key in section "APP", ADefault when the key or the file is absent.
    static std::string ReadValue(const std::string& AKey, const std::string& ADefault);
    // Writes key=value in section "APP" atomically; throws "Unable to write to <path>" when refused.
    static void WriteValue(const std::string& AKey, const std::string& AValue);

    static bool GetAutoUpdate();
    static void SetAutoUpdate(bool AValue);
    static bool GetAutoUpdateOnlyWorkDay();
    static void SetAutoUpdateOnlyWorkDay(bool AValue);
    static bool GetAutoHide();
    static bool GetAutoUpdatePlanner();
    static void SetAutoUpdatePlanner(bool AValue);
    static int GetAutoUpdateFrom();
    static void SetAutoUpdateFrom(int AValue);
    static int GetAutoUpdateTo();
    static void SetAutoUpdateTo(int AValue);
    static bool GetDebug();
    static void SetDebug(bool AValue);
    static bool GetDisabledCheckInternet();
    static void SetDisabledCheckInternet(bool AValue);
    static bool GetSetCertificateFolder();
    static void SetSetCertificateFolder(bool AValue);
    static bool GetOnlyClientForService();
    static bool GetSkipThread();
    // The bound of the queue of requests read from the server and not yet worked, in MB (at least 1).
    static int GetArrivalQueueMb();
    static std::string GetAppId();
    static void SetAppId(const std::string& AValue);
    static std::string GetAuth();

    // Run-time overrides of the build settings, for operators and tests.
    // How the connections to Redis are protected; these choose whom to trust, so they are taken
    // only from a protected file, like the server's address.
    struct TRedisTls {
        bool Enabled = false;  // REDIS_TLS
        std::string CaFile;    // REDIS_TLS_CA_FILE: the CAs the server's certificate may come from; "" the system's
        std::string CertFile;  // REDIS_TLS_CERT_FILE: the client certificate; "" none
        std::string KeyFile;   // REDIS_TLS_KEY_FILE: its key
        bool operator==(const TRedisTls&) const = default;
    };
    struct TRedisServer {
        std::string Host;
        int Port = 0;
        std::string Password;  // enciphered
        TRedisTls Tls;
    };
    // The server and password of the production or the test channel, read together from one
    // state of the file (a connection is opened per message).
    static TRedisServer GetRedisServer(bool ATestMode);
    static std::string GetRedisHost();
    static std::string GetRedisTestHost();
    static int GetRedisPort();
    static std::string GetRedisPassword();      // enciphered
    static std::string GetRedisTestPassword();  // enciphered
    static TRedisTls GetRedisTls();
    static std::string GetWebUrl();
    static std::string GetWebTestUrl();
    static std::string GetApiUrl();
    static std::string GetDocsUrl();
    static std::string GetServiceUrl();
    // The companion service's log folder as its users' programs read it; "" for their own log folder.
    static std::string GetServiceLogDir();
    static std::string GetTlsCaFile();  // "" when no extra CA is trusted
    // OCSP_STATUS_REQUIRED: a key whose certificate status the authority's OCSP server does not
    // confirm neither loads nor signs (default false: it goes on, and the gap is logged).
    static bool GetOcspStatusRequired();
    static std::string GetSignLibrary();
    // The PEM certificate whose detached signatures every executable of an update package must
    // carry; "" when packages are taken unsigned.
    static std::string GetUpdateSignerCert();
    static std::string GetPkcs11Modules();  // "" means the modules p11-kit knows
};

}  // namespace korvel
