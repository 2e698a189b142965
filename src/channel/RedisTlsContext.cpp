#include "channel/RedisTlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <sys/stat.h>
#include <tuple>

namespace korvel {
namespace {

std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

[[noreturn]] void FailWithFile(const std::string& AKey, const std::string& AFile)
{
    throw std::runtime_error("Файл " + AKey + " " + AFile + " не прийнято: " + OpenSslError());
}

void LoadTrust(SSL_CTX* AContext, const TParam::TRedisTls& ASettings)
{
    if (ASettings.CaFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(AContext) != 1)
            throw std::runtime_error("Системне сховище сертифікатів недоступне: " + OpenSslError());
    } else if (SSL_CTX_load_verify_locations(AContext, ASettings.CaFile.c_str(), nullptr) != 1) {
        FailWithFile("REDIS_TLS_CA_FILE", ASettings.CaFile);
    }
}

void LoadClientCertificate(SSL_CTX* AContext, const TParam::TRedisTls& ASettings)
{
    if (ASettings.CertFile.empty())
        return;
    if (SSL_CTX_use_certificate_chain_file(AContext, ASettings.CertFile.c_str()) != 1)
        FailWithFile("REDIS_TLS_CERT_FILE", ASettings.CertFile);
    const std::string& keyFile = ASettings.KeyFile.empty() ? ASettings.CertFile : ASettings.KeyFile;
    if (SSL_CTX_use_PrivateKey_file(AContext, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(AContext) != 1)
        FailWithFile("REDIS_TLS_KEY_FILE", keyFile);
}

// The server of a connection, as OfferSession was told it; set on the connection by the caller.
int ServerIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Marks a connection whose server asked for a client certificate when none was set.
int AskedIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int NoteCertificateAsked(SSL* AConnection, X509**, EVP_PKEY**)
{
    static char asked;
    SSL_set_ex_data(AConnection, AskedIndex(), &asked);
    return 0;  // none to give: the handshake goes on without one, and the server decides
}

// What tells a renewed file from the one a context was made with.
std::string FileStamp(const std::string& AFile)
{
    struct stat info {};
    if (AFile.empty() || ::stat(AFile.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::string FileStamps(const TParam::TRedisTls& ASettings)
{
    return FileStamp(ASettings.CaFile) + "|" + FileStamp(ASettings.CertFile) + "|" + FileStamp(ASettings.KeyFile);
}

struct TMade {
    std::string Stamps;
    std::shared_ptr<TRedisTlsContext> Context;
};

struct TContexts {
    std::mutex Lock;
    std::map<std::tuple<bool, std::string, std::string, std::string>, TMade> Made;
};

TContexts& Contexts()
{
    static auto* const contexts = new TContexts;  // never destroyed: a worker may connect while the process ends
    return *contexts;
}

}  // namespace

TRedisTlsContext::TRedisTlsContext(const TParam::TRedisTls& ASettings) : FContext(SSL_CTX_new(TLS_client_method()))
{
    if (FContext == nullptr)
        throw std::runtime_error("TLS: " + OpenSslError());
    try {
        SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
        SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
        // A record that carries no data (a session ticket) must not hold a read that has data to wait for.
        SSL_CTX_clear_mode(FContext, SSL_MODE_AUTO_RETRY);
        LoadTrust(FContext, ASettings);
        LoadClientCertificate(FContext, ASettings);
        SSL_CTX_set_client_cert_cb(FContext, NoteCertificateAsked);
        SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(FContext, &TRedisTlsContext::KeepSession);
        SSL_CTX_set_app_data(FContext, this);
    } catch (...) {
        SSL_CTX_free(FContext);
        throw;
    }
}

TRedisTlsContext::~TRedisTlsContext()
{
    for (auto& [server, session] : FSessions)
        SSL_SESSION_free(session);
    SSL_CTX_free(FContext);
}

std::shared_ptr<TRedisTlsContext> TRedisTlsContext::For(const TParam::TRedisTls& ASettings)
{
    auto& contexts = Contexts();
    const auto key = std::make_tuple(ASettings.Enabled, ASettings.CaFile, ASettings.CertFile, ASettings.KeyFile);
    // A CA, certificate or key file replaced (a renewed certificate) is loaded again: a service runs for months.
    std::string stamps = FileStamps(ASettings);
    std::lock_guard guard(contexts.Lock);
    TMade& made = contexts.Made[key];
    if (!made.Context || made.Stamps != stamps)
        made = {std::move(stamps), std::make_shared<TRedisTlsContext>(ASettings)};
    return made.Context;
}

void TRedisTlsContext::ResetForTests()
{
    auto& contexts = Contexts();
    std::lock_guard guard(contexts.Lock);
    contexts.Made.clear();
}

bool TRedisTlsContext::CertificateAsked(const SSL* AConnection)
{
    return SSL_get_ex_data(AConnection, AskedIndex()) != nullptr;
}

void TRedisTlsContext::OfferSession(SSL* AConnection, const std::string& AServer) const
{
    SSL_set_ex_data(AConnection, ServerIndex(), const_cast<std::string*>(&AServer));
    std::lock_guard guard(FLock);
    const auto found = FSessions.find(AServer);
    if (found != FSessions.end())
        SSL_set_session(AConnection, found->second);
}

int TRedisTlsContext::KeepSession(SSL* AConnection, SSL_SESSION* ASession)
{
    auto* self = static_cast<TRedisTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(AConnection)));
    const auto* server = static_cast<const std::string*>(SSL_get_ex_data(AConnection, ServerIndex()));
    if (self == nullptr || server == nullptr)
        return 0;
    std::lock_guard guard(self->FLock);
    SSL_SESSION*& kept = self->FSessions[*server];
    if (kept != nullptr)
        SSL_SESSION_free(kept);
    kept = ASession;
    return 1;  // the session is ours now
}

}  // namespace korvel
