#pragma once

// The local interface served over HTTP on the loopback address only, every request handed to the
// router and logged (method, target, status; never a header's value).

#include "service/ServiceRouter.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace korvel {

class TLocalServer {
public:
    static constexpr int DefaultPort = 8005;

    explicit TLocalServer(const TServiceRouter& ARouter);
    ~TLocalServer();
    TLocalServer(const TLocalServer&) = delete;
    TLocalServer& operator=(const TLocalServer&) = delete;

    // Binds 127.0.0.1:APort and serves on a thread of its own; raises when the port cannot be had.
    void Start(int APort);
    // Stops taking requests and waits for those being answered.
    void Stop();

    // The port of a base address "http://host:port/...", DefaultPort when it names none; 0 when the
    // port it names is not one.
    static int PortOf(const std::string& AURL);

private:
    const TServiceRouter& FRouter;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
};

}  // namespace korvel
