/*
 * Resolves the host to IPv4 addresses, falling back to IPv6 only when there are none. It then
 * tries each address in the resolver's order with a blocking connect and returns the first socket
 * that connects. The failure of the last address tried chooses the error text.
 */
#include "foundation/TcpConnect.h"

#include "foundation/NetworkErrorText.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>

namespace korvel {
namespace {

struct TAddressListDeleter {
    void operator()(addrinfo* AList) const { freeaddrinfo(AList); }
};
using TAddressList = std::unique_ptr<addrinfo, TAddressListDeleter>;

// The addresses of AHost in one family; none when it has none there.
TAddressList Resolve(const std::string& AHost, int APort, int AFamily)
{
    addrinfo hints{};
    hints.ai_family = AFamily;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(AHost.c_str(), std::to_string(APort).c_str(), &hints, &found);
    // Any resolver error counts as no address in this family.
    if (result != 0)
        return nullptr;
    return TAddressList(found);
}

bool SetOption(int AFd, int ALevel, int AName, const void* AValue, socklen_t ASize)
{
    return ::setsockopt(AFd, ALevel, AName, AValue, ASize) == 0;
}

// One attempt on one address; the socket, or why it failed in AFailure.
TUniqueFd ConnectTo(const addrinfo& AAddress, const timeval& ATimeout, TNetworkFailure& AFailure)
{
    // SOCK_CLOEXEC sets close-on-exec in the same call that makes the socket.
    TUniqueFd fd(::socket(AAddress.ai_family, AAddress.ai_socktype | SOCK_CLOEXEC, AAddress.ai_protocol));
    const int noDelay = 1;
    // The time-outs are set before connect, since the send time-out is what bounds a blocking
    // connect.
    if (!fd || !SetOption(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &ATimeout, sizeof ATimeout) ||
        !SetOption(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &ATimeout, sizeof ATimeout) ||
        !SetOption(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay)) {
        AFailure = TNetworkFailure::NoConnection;
        return {};
    }
    if (::connect(fd.Get(), AAddress.ai_addr, AAddress.ai_addrlen) == 0)
        return fd;
    // A blocking connect that the send time-out ended says it is still in progress.
    const bool late = errno == EINPROGRESS || errno == EAGAIN || errno == ETIMEDOUT;
    // A late answer gives NoAnswerInTime; any other error gives NoConnection.
    AFailure = late ? TNetworkFailure::NoAnswerInTime : TNetworkFailure::NoConnection;
    return {};
}

}  // namespace

timeval SocketTimeout(std::chrono::milliseconds ATimeout)
{
    // Zero or a negative value becomes 1 ms; 1500 ms becomes 1 s and 500000 microseconds.
    const auto count = std::max<std::chrono::milliseconds::rep>(ATimeout.count(), 1);
    return {static_cast<time_t>(count / 1000), static_cast<suseconds_t>((count % 1000) * 1000)};
}

TUniqueFd ConnectTcp(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout)
{
    const timeval timeout = SocketTimeout(ATimeout);
    TAddressList addresses = Resolve(AHost, APort, AF_INET);
    if (!addresses)
        addresses = Resolve(AHost, APort, AF_INET6);
    if (!addresses)
        throw std::runtime_error(NetworkFailureText(TNetworkFailure::AddressNotFound, AHost));
    // Each attempt overwrites this, so the error reported is the one from the last attempt.
    TNetworkFailure failure = TNetworkFailure::NoConnection;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next)
        if (TUniqueFd fd = ConnectTo(*address, timeout, failure))
            return fd;
    throw std::runtime_error(NetworkFailureText(failure, AHost + ":" + std::to_string(APort)));
}

}  // namespace korvel
