#pragma once

// The TLS side of the connections to Redis: one client context per set of settings, shared by
// every connection the process opens with them, and the sessions the server has given, kept per
// server so that the next connection resumes one instead of a full handshake (the reply
// connections are opened per message).

#include "foundation/Param.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

namespace korvel {

class TRedisTlsContext {
public:
    // The context for ASettings, made at first use and again when a file it names has changed.
    // Throws when a file it names cannot be used.
    static std::shared_ptr<TRedisTlsContext> For(const TParam::TRedisTls& ASettings);
    // Forgets every context and session, for tests that change the files behind the same settings.
    static void ResetForTests();

    explicit TRedisTlsContext(const TParam::TRedisTls& ASettings);
    ~TRedisTlsContext();
    TRedisTlsContext(const TRedisTlsContext&) = delete;
    TRedisTlsContext& operator=(const TRedisTlsContext&) = delete;

    ssl_ctx_st* Get() const { return FContext; }
    // Offers the session last given by AServer ("host:port") to AConnection, if there is one.
    void OfferSession(ssl_st* AConnection, const std::string& AServer) const;

    // Whether the server asked AConnection for a client certificate that the settings do not give.
    static bool CertificateAsked(const ssl_st* AConnection);

private:
    // Keeps a session the server has just given, for the server the connection was opened to.
    static int KeepSession(ssl_st* AConnection, ssl_session_st* ASession);

    ssl_ctx_st* FContext = nullptr;
    mutable std::mutex FLock;
    std::map<std::string, ssl_session_st*> FSessions;
};

}  // namespace korvel
