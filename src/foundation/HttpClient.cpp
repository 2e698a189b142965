/*
 * Wraps THttpRequest into a few request shapes: a form POST expecting JSON, a GET streamed into an
 * output stream with an optional size limit, a GET saved whole to a file, and a reachability probe
 * of the API address. Each one builds a request, chooses a body sink, performs the request and
 * compares the status with 200.
 */
#include "foundation/HttpClient.h"

#include "foundation/AtomicFile.h"
#include "foundation/FormEncoding.h"
#include "foundation/HttpRequest.h"
#include "foundation/InternetConnection.h"
#include "foundation/Log.h"
#include "foundation/Param.h"

#include <stdexcept>

namespace korvel {

namespace {

constexpr long StatusOk = 200;
constexpr std::chrono::milliseconds PostConnectTimeout{10000};
constexpr std::chrono::milliseconds PostResponseTimeout{15000};

// This sink only appends, so the whole body is held in memory and no piece is ever refused.
THttpRequest::TBodySink AppendTo(std::string& ABody)
{
    return [&ABody](std::string_view APiece) {
        ABody.append(APiece);
        return true;
    };
}

THttpRequest::TBodySink WriteTo(std::ostream& AStream, std::size_t AMaxBytes = 0)
{
    // received counts every byte so far. With AMaxBytes of 100, pieces of 60 and 50 bytes make
    // 110, and the second piece throws before it is written. Perform raises that exception after
    // the transfer.
    return [&AStream, AMaxBytes, received = std::size_t{0}](std::string_view APiece) mutable {
        received += APiece.size();
        if (AMaxBytes > 0 && received > AMaxBytes)
            throw std::runtime_error("Відповідь сервера більша за " + std::to_string(AMaxBytes) + " байт");
        AStream.write(APiece.data(), static_cast<std::streamsize>(APiece.size()));
        // A failed stream returns false, which stops the transfer and makes Perform raise.
        return static_cast<bool>(AStream);
    };
}

void WriteDownloadedFile(const std::string& AFileName, const std::string& ABytes, mode_t AMode)
{
    // Replaced as a whole, so a failed write never leaves a truncated file where a good one was.
    if (!WriteFileAtomically(AFileName, ABytes, AMode))
        throw std::runtime_error("не вдалося записати файл " + AFileName);
}

}  // namespace

bool HttpPostForm(const std::string& AURL, const std::vector<std::string>& AFields, std::string& AResponse)
{
    try {
        THttpRequest request(AURL);
        request.SetAccept("application/json");
        // These time-outs are shorter than the request's 60-second defaults.
        request.SetConnectTimeout(PostConnectTimeout);
        request.SetResponseTimeout(PostResponseTimeout);
        request.SetFormBody(EncodeFormFields(AFields));
        std::string body;
        const long status = request.Perform(AppendTo(body));
        AResponse = std::move(body);
        return status == StatusOk;
    } catch (const std::exception& error) {
        AResponse = error.what();
        return false;
    }
}

bool HttpGetToStream(const std::string& AURL, std::ostream& AStream, int ATimeoutSeconds, std::size_t AMaxBytes)
{
    THttpRequest request(AURL);
    request.SetAccept("application/octet-stream");
    if (ATimeoutSeconds > 0)
        request.SetResponseTimeout(std::chrono::seconds(ATimeoutSeconds));
    return request.Perform(WriteTo(AStream, AMaxBytes)) == StatusOk;
}

bool HttpGetToFile(const std::string& AURL, const std::string& AFileName, mode_t AMode)
{
    THttpRequest request(AURL);
    std::string body;
    // The body is buffered whole, so the file is touched only once the status is known to be 200.
    if (request.Perform(AppendTo(body)) != StatusOk)
        return false;
    if (!AFileName.empty())
        WriteDownloadedFile(AFileName, body, AMode);
    return true;
}

bool IsServerReachable()
{
    if (!IsInternetConnected())
        return false;
    try {
        // An empty file name turns this into a pure probe: the body is fetched and then dropped.
        return HttpGetToFile(TParam::GetApiUrl(), "");
    } catch (const std::exception& error) {
        TLog::Log("Відсутній зв'язок з сервером: " + std::string(error.what()));
        return false;
    }
}

}  // namespace korvel
