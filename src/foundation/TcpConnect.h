#pragma once

// A TCP connection made with as few system calls as the socket options allow: a blocking connect
// bounded by the send time-out, where a client library's non-blocking connect, wait and checks take
// twice as many. It matters for a program that opens a connection per message.

#include "foundation/UniqueFd.h"

#include <chrono>
#include <string>
#include <sys/time.h>

namespace korvel {

// ATimeout as a socket's send or receive time-out, at least a millisecond: a zero would mean none.
timeval SocketTimeout(std::chrono::milliseconds ATimeout);

// A connected socket to AHost (a name or an address, IPv4 tried before IPv6) on APort, close-on-exec,
// with Nagle's delay off and ATimeout bounding the connect and every later send and receive. Throws
// std::runtime_error saying in the user's words what failed ("Не вдалося з'єднатися з сервером host:port").
TUniqueFd ConnectTcp(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout);

}  // namespace korvel
