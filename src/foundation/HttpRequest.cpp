#include "foundation/HttpRequest.h"

#include "foundation/NetworkErrorText.h"
#include "foundation/Param.h"
#include "foundation/TrustStore.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvel {

namespace {

constexpr const char* UserAgent = "Korvel";
// Used where a caller names no time-out of its own.
constexpr std::chrono::milliseconds DefaultConnectTimeout{60000};
constexpr std::chrono::milliseconds DefaultResponseTimeout{60000};
constexpr long MaxRedirects = 5;

void InitialiseCurlOnce()
{
    // curl_global_init is not thread-safe itself; a function-local static makes the first call win.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw std::runtime_error("Не вдалося запустити HTTP-клієнт (код " + std::to_string(result) + ")");
}

}  // namespace

struct THttpRequest::TState {
    struct TCurlCleanup {
        void operator()(CURL* AHandle) const { curl_easy_cleanup(AHandle); }
    };
    struct TSlistCleanup {
        void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
    };

    // A form body may carry a password or a token.
    ~TState()
    {
        if (!FormBody.empty())
            OPENSSL_cleanse(FormBody.data(), FormBody.size());
    }

    std::unique_ptr<CURL, TCurlCleanup> Handle;
    std::unique_ptr<curl_slist, TSlistCleanup> Headers;
    std::string FormBody;
    std::string ExtraCaFile;
    std::string CaFileError;
    const TBodySink* Sink = nullptr;
    std::exception_ptr SinkError;
    TConnectedCheck ConnectedCheck;
    std::string ConnectedCheckError;
};

namespace {

template <typename TValue> void SetOption(CURL* AHandle, CURLoption AOption, TValue AValue)
{
    const CURLcode result = curl_easy_setopt(AHandle, AOption, AValue);
    if (result != CURLE_OK)
        throw std::runtime_error("HTTP-клієнт не прийняв налаштування (код " + std::to_string(result) + ")");
}

void AppendHeader(THttpRequest::TState& AState, const std::string& ALine)
{
    curl_slist* list = curl_slist_append(AState.Headers.get(), ALine.c_str());
    if (list == nullptr)
        throw std::bad_alloc();
    AState.Headers.release();
    AState.Headers.reset(list);
}

// Gives the context the process's trust store (the system's and the extra CA file's certificates)
// instead of a store parsed afresh for this request.
CURLcode UseSharedTrust(CURL*, void* ASslContext, void* AState)
{
    auto& state = *static_cast<THttpRequest::TState*>(AState);
    try {
        const TTrustStorePtr store = SharedTrustStore(state.ExtraCaFile);
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ASslContext), store.get());
        return CURLE_OK;
    } catch (const std::exception& error) {
        state.CaFileError = error.what();
        return CURLE_SSL_CACERT_BADFILE;
    }
}

size_t ReceiveBody(char* AData, size_t ASize, size_t ACount, void* AState)
{
    auto& state = *static_cast<THttpRequest::TState*>(AState);
    const size_t length = ASize * ACount;
    try {
        return (*state.Sink)(std::string_view(AData, length)) ? length : 0;
    } catch (...) {
        // Exceptions must not cross curl's C frames: keep it and raise it after the transfer.
        state.SinkError = std::current_exception();
        return 0;
    }
}

void SetIdentificationAndTls(CURL* AHandle, THttpRequest::TState& AState)
{
    SetOption(AHandle, CURLOPT_USERAGENT, UserAgent);
    SetOption(AHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(AHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    SetOption(AHandle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The client loads no trust store of its own: the callback hands it the shared one.
    SetOption(AHandle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    SetOption(AHandle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    SetOption(AHandle, CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrust);
    SetOption(AHandle, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&AState));
}

// A redirect never leaves TLS once a request has started with it.
const char* RedirectProtocols(const std::string& AURL)
{
    const bool secure = AURL.size() >= 8 && strncasecmp(AURL.c_str(), "https://", 8) == 0;
    return secure ? "https" : "http,https";
}

void SetTransport(CURL* AHandle, const std::string& AURL, THttpRequest::TState& AState)
{
    // Requests run on worker threads: no signals for name-resolution time-outs.
    SetOption(AHandle, CURLOPT_NOSIGNAL, 1L);
    SetOption(AHandle, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(AHandle, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(AHandle, CURLOPT_MAXREDIRS, MaxRedirects);
    SetOption(AHandle, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(AURL));
    SetOption(AHandle, CURLOPT_WRITEFUNCTION, &ReceiveBody);
    SetOption(AHandle, CURLOPT_WRITEDATA, static_cast<void*>(&AState));
}

int CheckConnection(void* AState, char* APeerAddress, char*, int APeerPort, int ALocalPort)
{
    auto& state = *static_cast<THttpRequest::TState*>(AState);
    try {
        std::string reason;
        if (state.ConnectedCheck(APeerAddress, APeerPort, ALocalPort, reason))
            return CURL_PREREQFUNC_OK;
        state.ConnectedCheckError = reason.empty() ? "З'єднання не пройшло перевірку" : reason;
    } catch (const std::exception& error) {
        state.ConnectedCheckError = error.what();
    }
    return CURL_PREREQFUNC_ABORT;
}

// The server the failed transfer was talking to, the last redirect's included: its host, with the port when
// the address names one.
std::string ServerOf(CURL* AHandle)
{
    const char* url = nullptr;
    if (curl_easy_getinfo(AHandle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
        return "";
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), &curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url, 0) != CURLUE_OK)
        return "";
    std::string server;
    char* piece = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_HOST, &piece, 0) == CURLUE_OK) {
        server = piece;
        curl_free(piece);
    }
    if (curl_url_get(parts.get(), CURLUPART_PORT, &piece, 0) == CURLUE_OK) {
        server += std::string(":") + piece;
        curl_free(piece);
    }
    return server;
}

// What went wrong, in the user's words; the HTTP client's own English text is not shown.
std::string TransportErrorText(const THttpRequest::TState& AState, CURLcode AResult)
{
    if (!AState.ConnectedCheckError.empty())
        return AState.ConnectedCheckError;
    if (!AState.CaFileError.empty())
        return AState.CaFileError;
    CURL* handle = AState.Handle.get();
    std::string text = CurlErrorText(AResult, ServerOf(handle));
    long verifyResult = 0;
    if (AResult == CURLE_PEER_FAILED_VERIFICATION &&
        curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult) == CURLE_OK)
        if (const std::string reason = CertificateRefusalReason(verifyResult); !reason.empty())
            text += ": " + reason;
    return text;
}

}  // namespace

THttpRequest::THttpRequest(const std::string& AURL) : FState(std::make_unique<TState>())
{
    InitialiseCurlOnce();
    FState->Handle.reset(curl_easy_init());
    if (!FState->Handle)
        throw std::runtime_error("Не вдалося створити HTTP-клієнт");
    FState->ExtraCaFile = TParam::GetTlsCaFile();
    CURL* handle = FState->Handle.get();
    SetOption(handle, CURLOPT_URL, AURL.c_str());
    SetTransport(handle, AURL, *FState);
    SetIdentificationAndTls(handle, *FState);
    SetConnectTimeout(DefaultConnectTimeout);
    SetResponseTimeout(DefaultResponseTimeout);
}

THttpRequest::~THttpRequest() = default;

void THttpRequest::SetAccept(const std::string& AContentType)
{
    AppendHeader(*FState, "Accept: " + AContentType);
}

void THttpRequest::SetConnectTimeout(std::chrono::milliseconds ATimeout)
{
    SetOption(FState->Handle.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ATimeout.count()));
}

void THttpRequest::SetResponseTimeout(std::chrono::milliseconds ATimeout)
{
    // A response that stalls (less than one byte a second) for this long is given up; a slow but
    // steady download of a large file is not cut off.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(ATimeout).count();
    SetOption(FState->Handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    SetOption(FState->Handle.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

void THttpRequest::SetFormBody(std::string ABody)
{
    FState->FormBody = std::move(ABody);
    CURL* handle = FState->Handle.get();
    SetOption(handle, CURLOPT_POST, 1L);
    SetOption(handle, CURLOPT_POSTFIELDS, FState->FormBody.c_str());
    SetOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FState->FormBody.size()));
    AppendHeader(*FState, "Content-Type: application/x-www-form-urlencoded");
    // The body goes at once; waiting for "100 Continue" would only add a round trip.
    AppendHeader(*FState, "Expect:");
}

void THttpRequest::SetEmptyPost()
{
    CURL* handle = FState->Handle.get();
    SetOption(handle, CURLOPT_POST, 1L);
    SetOption(handle, CURLOPT_POSTFIELDS, "");
    SetOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
}

void THttpRequest::SetDelete()
{
    SetOption(FState->Handle.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
}

void THttpRequest::AddHeader(const std::string& ALine)
{
    AppendHeader(*FState, ALine);
}

void THttpRequest::SetConnectedCheck(TConnectedCheck ACheck)
{
    FState->ConnectedCheck = std::move(ACheck);
    SetOption(FState->Handle.get(), CURLOPT_PREREQFUNCTION, &CheckConnection);
    SetOption(FState->Handle.get(), CURLOPT_PREREQDATA, static_cast<void*>(FState.get()));
}

long THttpRequest::Perform(const TBodySink& ASink)
{
    CURL* handle = FState->Handle.get();
    FState->Sink = &ASink;
    SetOption(handle, CURLOPT_HTTPHEADER, FState->Headers.get());
    const CURLcode result = curl_easy_perform(handle);
    FState->Sink = nullptr;
    if (FState->SinkError)
        std::rethrow_exception(FState->SinkError);
    if (result != CURLE_OK)
        throw std::runtime_error(TransportErrorText(*FState, result));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace korvel
