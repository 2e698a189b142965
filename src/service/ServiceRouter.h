#pragma once

// The companion service's local interface as plain data in, plain data out, apart from the HTTP
// server, so that every request shape can be tried on it:
//   GET    /key/                       the keys of the store, JSON array of {"SN", "ACTIVE", ...}
//   POST   /key/<SN>                   activate the key from its store record
//   POST   /key/<SN>?isDeactivate=true deactivate it
//   DELETE /key/<SN>                   deactivate it and forget it
// A request that a browser could have sent (an "Origin" header, a "Host" other than localhost or
// 127.0.0.1) gets 403; with an authorization value required, a request that does not carry it
// exactly gets 401. A malformed path, serial or query gets 400; every failure has a text body that
// says why.

#include <functional>
#include <optional>
#include <string>

namespace korvel {

struct TServiceResponse {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/plain; charset=utf-8";
};

// A request as the router looks at it: the method and the target as sent, and the headers it heeds
// (nothing when absent).
struct TServiceRequest {
    std::string Method;
    std::string Target;
    std::optional<std::string> Authorization;
    std::optional<std::string> Host;
    std::optional<std::string> Origin;
};

// What the interface does with the keys; the router has checked the request before.
class IServiceKeys {
public:
    virtual ~IServiceKeys() = default;
    virtual TServiceResponse ListKeys() = 0;
    virtual TServiceResponse Activate(const std::string& ASN) = 0;
    virtual TServiceResponse Deactivate(const std::string& ASN) = 0;
    virtual TServiceResponse Forget(const std::string& ASN) = 0;
};

class TServiceRouter {
public:
    static constexpr std::size_t MaxSerialLength = 100;

    // The value every request must carry, asked again for each request; "" for none.
    using TAuthorizationSource = std::function<std::string()>;

    TServiceRouter(IServiceKeys& AKeys, TAuthorizationSource AAuthorization);
    // AAuthorization: the value every request must carry, "" for none.
    TServiceRouter(IServiceKeys& AKeys, std::string AAuthorization);

    // A request to the listener on APort: refused when a browser could have sent it, else routed.
    TServiceResponse Answer(const TServiceRequest& ARequest, int APort) const;

    // AMethod as sent; ATarget: the request target as sent (path, then "?" and the query);
    // AAuthorization: the "authorization" header, nothing when absent.
    TServiceResponse Route(const std::string& AMethod, const std::string& ATarget,
                           const std::optional<std::string>& AAuthorization) const;

    // A serial as the interface accepts it: 1 to MaxSerialLength letters, digits, "-", "_", ".", ":".
    static bool IsValidSerial(const std::string& ASN);

    // "localhost" or "127.0.0.1" (the name in any case), alone or followed by ":" and APort.
    static bool IsLoopbackHost(const std::string& AHost, int APort);

private:
    TServiceResponse RouteKey(const std::string& AMethod, const std::string& ASN, const std::string& AQuery) const;

    IServiceKeys& FKeys;
    TAuthorizationSource FAuthorization;
};

}  // namespace korvel
