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
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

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

struct TDiagQuery {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
};

TDiagQuery TcpQuery(int AFamily, std::uint32_t AStates, bool ADump)
{
    TDiagQuery query{};
    query.Header.nlmsg_len = sizeof query;
    query.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.Header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | (ADump ? NLM_F_DUMP : 0));
    query.Request.sdiag_family = static_cast<std::uint8_t>(AFamily);
    query.Request.sdiag_protocol = IPPROTO_TCP;
    query.Request.idiag_states = AStates;
    return query;
}

// Sends AQuery to the kernel and hands each socket it describes to AEach; false when it cannot be asked or
// answers with an error (no such socket, for a query of one).
template <typename TEach> bool AskKernel(const TDiagQuery& AQuery, TEach AEach)
{
    const TUniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (!diag ||
        ::sendto(diag.Get(), &AQuery, sizeof AQuery, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    const bool dump = (AQuery.Header.nlmsg_flags & NLM_F_DUMP) != 0;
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
            AEach(socketInfo);
            if (!dump)
                return true;
        }
    }
}

// Asks for every TCP listener of AFamily and adds the owners of those on APort that take loopback connections.
bool AddOwners(int AFamily, int APort, std::vector<uid_t>& AOwners)
{
    return AskKernel(TcpQuery(AFamily, 1U << TCP_LISTEN, true), [&](const inet_diag_msg& ASocket) {
        if (ntohs(ASocket.id.idiag_sport) == APort && TakesLoopback(ASocket))
            AOwners.push_back(static_cast<uid_t>(ASocket.idiag_uid));
    });
}

// A connection the listener has not yet taken whole tells no owner; on loopback that lasts a moment at most.
constexpr int PeerLookups = 100;
constexpr std::chrono::milliseconds PeerLookupPause{1};
constexpr std::uint8_t TcpNewSynRecv = 12;

}  // namespace

std::optional<uid_t> LoopbackPeerOwner(int AServerPort, int AClientPort)
{
    TDiagQuery query = TcpQuery(AF_INET, ~0U, false);
    query.Request.id.idiag_sport = htons(static_cast<std::uint16_t>(AServerPort));
    query.Request.id.idiag_dport = htons(static_cast<std::uint16_t>(AClientPort));
    query.Request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    query.Request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    query.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    for (int lookup = 0; lookup < PeerLookups; ++lookup) {
        std::optional<inet_diag_msg> found;
        if (!AskKernel(query, [&found](const inet_diag_msg& ASocket) { found = ASocket; }) || !found)
            return std::nullopt;
        if (found->idiag_state != TCP_SYN_RECV && found->idiag_state != TcpNewSynRecv)
            return static_cast<uid_t>(found->idiag_uid);
        std::this_thread::sleep_for(PeerLookupPause);
    }
    return std::nullopt;
}

std::optional<std::vector<uid_t>> LoopbackListenerOwners(int APort)
{
    std::vector<uid_t> owners;
    if (!AddOwners(AF_INET, APort, owners) || !AddOwners(AF_INET6, APort, owners))
        return std::nullopt;
    return owners;
}

}  // namespace korvel
