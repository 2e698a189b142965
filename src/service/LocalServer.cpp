#include "service/LocalServer.h"

#include "foundation/Log.h"
#include "foundation/StrictInt.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace korvel {
namespace {

const std::string LoopbackAddress = "127.0.0.1";
// The interface takes no request bodies; anything larger is refused before it is read.
constexpr std::size_t MaxBody = 4096;

}  // namespace

TLocalServer::TLocalServer(const TServiceRouter& ARouter) : FRouter(ARouter)
{
}

TLocalServer::~TLocalServer()
{
    Stop();
}

int TLocalServer::PortOf(const std::string& AURL)
{
    const std::size_t scheme = AURL.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = AURL.find('/', hostStart);
    const std::string host =
        AURL.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.find(']', colon) != std::string::npos)
        return DefaultPort;
    try {
        const int port = StrToInt(host.substr(colon + 1));
        return port >= 1 && port <= 65535 ? port : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void TLocalServer::Start(int APort)
{
    if (APort < 1 || APort > 65535)
        throw std::runtime_error("Service API: SERVICE_URL names no valid port");
    FServer = std::make_unique<httplib::Server>();
    FServer->set_payload_max_length(MaxBody);
    // An answer's small writes go out at once, not after the client's delayed acknowledgement.
    FServer->set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second listener share the port and take
    // some of the requests; address reuse alone lets a restart bind at once.
    FServer->set_socket_options([](int ASocket) {
        const int yes = 1;
        ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    FServer->set_pre_routing_handler([this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        std::optional<std::string> authorization;
        if (ARequest.has_header("authorization"))
            authorization = ARequest.get_header_value("authorization");
        TServiceResponse answer;
        try {
            answer = FRouter.Route(ARequest.method, ARequest.target, authorization);
        } catch (const std::exception& error) {
            answer = {500, error.what()};
        }
        AResponse.status = answer.Status;
        AResponse.set_content(answer.Body, answer.ContentType.c_str());
        TLog::Log("Service API: " + ARequest.method + " " + ARequest.target + " " + std::to_string(answer.Status));
        return httplib::Server::HandlerResponse::Handled;
    });
    if (!FServer->bind_to_port(LoopbackAddress, APort))
        throw std::runtime_error("Service API: cannot listen on " + LoopbackAddress + ":" + std::to_string(APort));
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // The listener is up within moments of the bind; give up on it after a few seconds.
    for (int wait = 0; wait < 500 && !FServer->is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TLocalServer::Stop()
{
    if (FServer)
        FServer->stop();
    if (FThread.joinable())
        FThread.join();
    FServer.reset();
}

}  // namespace korvel
