/*
 * Turns a request into a response in a fixed order. Answer refuses anything a browser could have
 * sent. Route checks the authorization, splits the target into path and query, and either lists
 * the keys or validates the serial. RouteKey then checks the query and picks the key operation by
 * method. Every refusal goes through Fail, and only requests that pass all checks reach
 * IServiceKeys.
 */
#include "service/ServiceRouter.h"

#include <openssl/crypto.h>

#include <utility>

namespace korvel {
namespace {

const std::string KeyPath = "/key/";

// Failures carry a text/plain body, set explicitly here.
TServiceResponse Fail(int AStatus, std::string AText)
{
    return {AStatus, std::move(AText), "text/plain; charset=utf-8"};
}

// Lowers ASCII letters only and does not depend on the locale; other bytes are kept as they are.
std::string LowerAscii(std::string AText)
{
    for (char& c : AText)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return AText;
}

bool IsSerialChar(char AChar)
{
    return (AChar >= '0' && AChar <= '9') || (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') ||
           AChar == '-' || AChar == '_' || AChar == '.' || AChar == ':';
}

// Compares without stopping at the first difference, so the time taken tells nothing of the value.
bool SameSecret(const std::string& AGiven, const std::string& AExpected)
{
    // The sizes are compared first; CRYPTO_memcmp then reads every byte of equal-length values.
    return AGiven.size() == AExpected.size() && CRYPTO_memcmp(AGiven.data(), AExpected.data(), AGiven.size()) == 0;
}

// The value of isDeactivate: nothing when absent; "true"/"false" as sent; "?" when malformed.
std::optional<std::string> DeactivateFlag(const std::string& AQuery)
{
    std::optional<std::string> flag;
    std::size_t start = 0;
    // Using "<=" lets a trailing empty pair, as in "a=1&", be visited. An empty query yields one
    // empty pair that matches nothing.
    while (start <= AQuery.size()) {
        const std::size_t end = std::min(AQuery.find('&', start), AQuery.size());
        const std::string pair = AQuery.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == "isDeactivate") {
            const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
            // The last isDeactivate wins: "isDeactivate=true&isDeactivate=x" gives "?", and a bare
            // "isDeactivate" with no "=" also gives "?".
            flag = (value == "true" || value == "false") ? value : "?";
        }
        start = end + 1;
    }
    return flag;
}

}  // namespace

TServiceRouter::TServiceRouter(IServiceKeys& AKeys, TAuthorizationSource AAuthorization)
    : FKeys(AKeys), FAuthorization(std::move(AAuthorization))
{
}

TServiceRouter::TServiceRouter(IServiceKeys& AKeys, std::string AAuthorization)
    : TServiceRouter(AKeys, [value = std::move(AAuthorization)] { return value; })
{
}

bool TServiceRouter::IsLoopbackHost(const std::string& AHost, int APort)
{
    const std::size_t colon = AHost.find(':');
    const std::string name = LowerAscii(AHost.substr(0, colon));
    if (name != "localhost" && name != "127.0.0.1")
        return false;
    return colon == std::string::npos || AHost.substr(colon + 1) == std::to_string(APort);
}

TServiceResponse TServiceRouter::Answer(const TServiceRequest& ARequest, int APort) const
{
    // A page in a browser may send requests here (its own, or through a name that it made resolve to
    // 127.0.0.1); a browser always tells the page's origin or the name it used, the program's clients never do.
    if (ARequest.Origin)
        return Fail(403, "forbidden: requests from web pages are not served");
    if (!ARequest.Host || !IsLoopbackHost(*ARequest.Host, APort))
        return Fail(403, "forbidden: the host is not localhost or 127.0.0.1");
    return Route(ARequest.Method, ARequest.Target, ARequest.Authorization);
}

bool TServiceRouter::IsValidSerial(const std::string& ASN)
{
    if (ASN.empty() || ASN.size() > MaxSerialLength)
        return false;
    for (const char c : ASN)
        if (!IsSerialChar(c))
            return false;
    return true;
}

TServiceResponse TServiceRouter::Route(const std::string& AMethod, const std::string& ATarget,
                                       const std::optional<std::string>& AAuthorization) const
{
    // The required value is fetched on every request, so a changed value takes effect without a
    // restart. An empty value turns the check off.
    if (const std::string required = FAuthorization();
        !required.empty() && !(AAuthorization && SameSecret(*AAuthorization, required)))
        return Fail(401, "unauthorized");
    const std::size_t question = ATarget.find('?');
    const std::string path = ATarget.substr(0, question);
    const std::string query = question == std::string::npos ? "" : ATarget.substr(question + 1);
    // "/key" without its trailing slash fails here with 400. The path is compared as sent, with no
    // decoding.
    if (path.compare(0, KeyPath.size(), KeyPath) != 0)
        return Fail(400, "malformed path: expected /key/ or /key/<SN>");
    const std::string serial = path.substr(KeyPath.size());
    if (serial.empty()) {
        if (AMethod != "GET")
            return Fail(405, "method not allowed on /key/");
        // Any query on the list request is ignored.
        return FKeys.ListKeys();
    }
    // A "/" is not a serial character, so "/key/a/b" is refused as a malformed serial.
    if (!IsValidSerial(serial))
        return Fail(400, "malformed serial");
    return RouteKey(AMethod, serial, query);
}

TServiceResponse TServiceRouter::RouteKey(const std::string& AMethod, const std::string& ASN,
                                          const std::string& AQuery) const
{
    const std::optional<std::string> deactivate = DeactivateFlag(AQuery);
    // The query is checked before the method, so even a DELETE with a malformed isDeactivate gets
    // 400.
    if (deactivate == "?")
        return Fail(400, "malformed query: isDeactivate is true or false");
    if (AMethod == "POST")
        return deactivate == "true" ? FKeys.Deactivate(ASN) : FKeys.Activate(ASN);
    if (AMethod == "DELETE")
        return FKeys.Forget(ASN);
    return Fail(405, "method not allowed on /key/<SN>");
}

}  // namespace korvel
