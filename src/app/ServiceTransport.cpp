/*
 * Sends the client's GET, POST and DELETE requests to the companion service only after confirming
 * that the local listener belongs to the expected user. A URL is parsed to a loopback port and
 * rewritten onto 127.0.0.1. It is accepted only when every listener on that port belongs to the
 * expected user, which is the owner of the machine-wide folder unless a test names another. The
 * request then rechecks the connected peer and carries JSON and authorization headers with a
 * response timeout. It succeeds only on status 200, and the body is collected either way.
 */
#include "app/ServiceTransport.h"

#include "app/ServiceToken.h"
#include "foundation/HttpRequest.h"
#include "foundation/ListenerOwner.h"
#include "foundation/ProgramFolders.h"
#include "foundation/StrictInt.h"
#include "foundation/TextUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace korvel {
namespace {

constexpr long StatusOk = 200;
const std::string JsonType = "application/json";
const std::string HttpScheme = "http://";
const std::string LoopbackAddress = "127.0.0.1";

// The expected user when a test names one; -1: the machine-wide folder's owner.
std::atomic<long long> ExpectedUserOverride{-1};

uid_t ExpectedServiceUser()
{
    // A non-negative override wins; the value -1 makes each call read the folder's owner afresh.
    if (const long long user = ExpectedUserOverride.load(); user >= 0)
        return static_cast<uid_t>(user);
    struct stat folder {};
    // Raises rather than falling back to some other user when the folder cannot be examined.
    if (::stat(GetProgramDataFolder().c_str(), &folder) != 0)
        throw std::runtime_error("Служба: не вдалося прочитати спільну папку " + GetProgramDataFolder());
    return folder.st_uid;
}

// The port of "http://localhost:port/..." or "http://127.0.0.1:port/..." (80 when it names none); raises when
// the address names another host or no valid port.
int LoopbackPortOf(const std::string& AURL, std::string& APathAndQuery)
{
    const auto refuse = [&AURL] {
        return std::runtime_error("Служба: адреса " + AURL + " не на 127.0.0.1 чи localhost");
    };
    if (AsciiLower(AURL.substr(0, HttpScheme.size())) != HttpScheme)
        throw refuse();
    const std::size_t hostEnd = std::min(AURL.find('/', HttpScheme.size()), AURL.size());
    const std::string authority = AURL.substr(HttpScheme.size(), hostEnd - HttpScheme.size());
    APathAndQuery = AURL.substr(hostEnd);
    const std::size_t colon = authority.find(':');
    // With no colon, substr(0, npos) takes the whole authority as the host.
    const std::string host = AsciiLower(authority.substr(0, colon));
    if (host != "localhost" && host != LoopbackAddress)
        throw refuse();
    if (colon == std::string::npos)
        return 80;
    try {
        // A non-numeric port raises inside StrToInt, and that exception is swallowed; 0 and 70000
        // fall outside the range. Both end in the refusal below.
        const int port = StrToInt(authority.substr(colon + 1));
        if (port >= 1 && port <= 65535)
            return port;
    } catch (const std::exception&) {
    }
    throw refuse();
}

// AURL on 127.0.0.1 itself (a name could lead elsewhere), once the listeners there are the service's user's.
std::string CheckedServiceUrl(const std::string& AURL)
{
    std::string pathAndQuery;
    const int port = LoopbackPortOf(AURL, pathAndQuery);
    // The request goes to the literal address, so name resolution cannot send it to another host.
    const std::string where = LoopbackAddress + ":" + std::to_string(port);
    const auto owners = LoopbackListenerOwners(port);
    // nullopt means the owners could not be determined; an empty list means nothing is listening.
    if (!owners)
        throw std::runtime_error("Служба: не вдалося визначити власника слухача на " + where);
    if (owners->empty())
        throw std::runtime_error("Служба: ніхто не слухає на " + where + " (служба не запущена?)");
    const uid_t expected = ExpectedServiceUser();
    // One listener owned by another user is enough to refuse, even if the service also listens
    // there.
    for (const uid_t owner : *owners)
        if (owner != expected)
            throw std::runtime_error("Служба: слухач на " + where + " належить користувачу " + std::to_string(owner) +
                                     ", а не користувачу служби " + std::to_string(expected));
    return HttpScheme + where + pathAndQuery;
}

// The connection itself is checked too: the listener could have changed between the look and the connection.
bool IsServiceConnection(const std::string& APeerAddress, int APeerPort, int ALocalPort, std::string& AReason)
{
    const std::optional<uid_t> owner =
        APeerAddress == LoopbackAddress ? LoopbackPeerOwner(APeerPort, ALocalPort) : std::nullopt;
    if (owner && *owner == ExpectedServiceUser())
        return true;
    AReason =
        "Служба: з'єднання з " + APeerAddress + ":" + std::to_string(APeerPort) + " веде не до користувача служби";
    return false;
}

void SetCommonHeaders(THttpRequest& ARequest)
{
    // Re-verifies the far end on the actual connection, closing the gap after the listener check.
    ARequest.SetConnectedCheck(&IsServiceConnection);
    ARequest.SetAccept(JsonType);
    ARequest.AddHeader("Content-Type: " + JsonType);
    // The header is left out entirely when neither AUTH nor a readable token exists.
    if (const std::string auth = ClientServiceAuthorization(); !auth.empty())
        ARequest.AddHeader("authorization: " + auth);
    ARequest.SetResponseTimeout(ServiceResponseTimeout);
}

bool Perform(THttpRequest& ARequest, std::string& AAnswer)
{
    AAnswer.clear();
    // Pieces are appended in arrival order; returning true lets the transfer continue.
    const long status = ARequest.Perform([&AAnswer](std::string_view APiece) {
        AAnswer.append(APiece);
        return true;
    });
    // Any status other than 200 gives false, yet AAnswer keeps the body for the caller to report.
    return status == StatusOk;
}

}  // namespace

bool ServiceGet(const std::string& AURL, std::string& AAnswer)
{
    THttpRequest request(CheckedServiceUrl(AURL));
    SetCommonHeaders(request);
    return Perform(request, AAnswer);
}

bool ServiceSend(bool ADelete, const std::string& AURL, std::string& AAnswer)
{
    THttpRequest request(CheckedServiceUrl(AURL));
    SetCommonHeaders(request);
    if (ADelete)
        request.SetDelete();
    else
        request.SetEmptyPost();
    return Perform(request, AAnswer);
}

void SetExpectedServiceUser(std::optional<uid_t> AUser)
{
    // An empty optional restores the -1 sentinel, so the folder's owner is used again.
    ExpectedUserOverride = AUser ? static_cast<long long>(*AUser) : -1;
}

}  // namespace korvel
