#pragma once

// The companion service's local interface as plain data in, plain data out, apart from the HTTP
// server, so that every request shape can be tried on it:
//   GET    /key/                       the keys of the store, JSON array of {"SN", "ACTIVE", ...}
//   POST   /key/<SN>                   activate the key from its store record
//   POST   /key/<SN>?isDeactivate=true deactivate it
//   DELETE /key/<SN>                   deactivate it and forget it
// With an authorization value set, a request that does not carry it exactly gets 401. A malformed
// path, serial or query gets 400; every failure has a text body that says why.

#include <optional>
#include <string>

namespace korvel {

struct TServiceResponse {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/plain; charset=utf-8";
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

    // AAuthorization: the value every request must carry, "" for none.
    TServiceRouter(IServiceKeys& AKeys, std::string AAuthorization);

    // AMethod as sent; ATarget: the request target as sent (path, then "?" and the query);
    // AAuthorization: the "authorization" header, nothing when absent.
    TServiceResponse Route(const std::string& AMethod, const std::string& ATarget,
                           const std::optional<std::string>& AAuthorization) const;

    // A serial as the interface accepts it: 1 to MaxSerialLength letters, digits, "-", "_", ".", ":".
    static bool IsValidSerial(const std::string& ASN);

private:
    TServiceResponse RouteKey(const std::string& AMethod, const std::string& ASN, const std::string& AQuery) const;

    IServiceKeys& FKeys;
    std::string FAuthorization;
};

}  // namespace korvel
