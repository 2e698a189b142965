#include "foundation/ListenerOwner.h"

#include "foundation/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace korvel {
namespace {

// Whether a listener bound to this address takes connections to 127.0.0.1.
bool TakesLoopback(const inet_diag_msg& AMessage)
{
    const std::uint32_t* words = AMessage.id.idiag_src;
    if (AMessage.idiag_family == AF_INET)
        return words[0] == htonl(INADDR_LOOPBACK) || words[0] == htonl(INADDR_ANY);
    // IPv6 any address (a dual-stack listener), or the IPv4-mapped 127.0.0.1.
    const bool any = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
    const bool mapped =
        words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) && words[3] == htonl(INADDR_LOOPBACK);
    return any || mapped;
}

// Asks for every TCP listener of AFamily and adds the owners of those on APort that take loopback connections.
bool AddOwners(int AFamily, int APort, std::vector<uid_t>& AOwners)
{
    const TUniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag)
        return false;
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } query{};
    query.Header.nlmsg_len = sizeof query;
    query.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.Request.sdiag_family = static_cast<std::uint8_t>(AFamily);
    query.Request.sdiag_protocol = IPPROTO_TCP;
    query.Request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.Get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t received = ::recv(diag.Get(), buffer.data(), buffer.size(), 0);
        if (received <= 0)
            return false;
        int left = static_cast<int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return true;
            if (message->nlmsg_type == NLMSG_ERROR)
                return false;
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            inet_diag_msg socketInfo{};
            std::memcpy(&socketInfo, NLMSG_DATA(message), sizeof socketInfo);
            if (ntohs(socketInfo.id.idiag_sport) == APort && TakesLoopback(socketInfo))
                AOwners.push_back(static_cast<uid_t>(socketInfo.idiag_uid));
        }
    }
}

}  // namespace

std::optional<std::vector<uid_t>> LoopbackListenerOwners(int APort)
{
    std::vector<uid_t> owners;
    if (!AddOwners(AF_INET, APort, owners) || !AddOwners(AF_INET6, APort, owners))
        return std::nullopt;
    return owners;
}

}  // namespace korvel
