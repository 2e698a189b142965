#pragma once

// The local interface served over HTTP on the loopback address only, every request handed to the
// router and logged (method, target with its control characters escaped, status; never a header's
// value). One thread accepts the connections and reads them without blocking, so idle and slow
// clients hold no worker: a client has RequestTime from its connection to send a whole request, else
// it is closed; when MaxConnections are open, the oldest that has sent no whole request yet makes
// room for a new one. A handful of workers make the answers. Each connection carries one request;
// the answer closes it.

#include "service/ServiceRouter.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace korvel {

struct TLocalServerLimits {
    std::chrono::milliseconds RequestTime{5000};
    std::size_t MaxConnections = 512;
    std::size_t Workers = 4;
};

class TLocalServer {
public:
    static constexpr int DefaultPort = 8005;
    using TLimits = TLocalServerLimits;

    explicit TLocalServer(const TServiceRouter& ARouter, TLimits ALimits = {});
    ~TLocalServer();
    TLocalServer(const TLocalServer&) = delete;
    TLocalServer& operator=(const TLocalServer&) = delete;

    // Binds 127.0.0.1:APort and serves on threads of its own; raises when the port cannot be had.
    void Start(int APort);
    // Closes the listener, drops the requests not yet begun and waits for the answers being made (the
    // router's own work, never a client); the connections stay open until Stop.
    void StopAccepting();
    // Stops accepting when that is not done yet, then closes every connection and ends the threads.
    void Stop();

    // The port of a base address "http://host:port/...", DefaultPort when it names none; 0 when the
    // port it names is not one.
    static int PortOf(const std::string& AURL);

    // ATarget for a log line: control characters and "\" as "\xNN".
    static std::string EscapedForLog(const std::string& ATarget);

    // The loop, the connections and the workers; defined in the source only.
    struct TState;

private:
    const TServiceRouter& FRouter;
    TLimits FLimits;
    std::unique_ptr<TState> FState;
};

}  // namespace korvel
