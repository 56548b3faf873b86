#include "services/PeerOwner.h"

#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kelvarro {
namespace {

// Not in the C library's list of TCP states: a connection request not yet accepted.
constexpr int kNewSynReceived = 12;

// One end of a TCP connection. An IPv4-mapped IPv6 address is held as the IPv4 address.
struct Endpoint {
    sa_family_t family = AF_UNSPEC;
    std::array<unsigned char, 16> address{}; // network order; IPv4 in the first four bytes
    std::uint16_t port = 0;                  // host order

    std::size_t length() const { return family == AF_INET ? 4 : 16; }
    bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> endpointOf(const sockaddr_storage& storage)
{
    Endpoint endpoint;
    if (storage.ss_family == AF_INET) {
        sockaddr_in address;
        std::memcpy(&address, &storage, sizeof address);
        endpoint.family = AF_INET;
        std::memcpy(endpoint.address.data(), &address.sin_addr, 4);
        endpoint.port = ntohs(address.sin_port);
        return endpoint;
    }
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 address;
        std::memcpy(&address, &storage, sizeof address);
        if (IN6_IS_ADDR_V4MAPPED(&address.sin6_addr)) {
            endpoint.family = AF_INET;
            std::memcpy(endpoint.address.data(), address.sin6_addr.s6_addr + 12, 4);
        } else {
            endpoint.family = AF_INET6;
            std::memcpy(endpoint.address.data(), address.sin6_addr.s6_addr, 16);
        }
        endpoint.port = ntohs(address.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

// The IPv4 address as an IPv4-mapped IPv6 one, as a dual-stack socket holds it.
Endpoint mapped(const Endpoint& v4)
{
    Endpoint endpoint;
    endpoint.family = AF_INET6;
    endpoint.address[10] = 0xff;
    endpoint.address[11] = 0xff;
    std::memcpy(endpoint.address.data() + 12, v4.address.data(), 4);
    endpoint.port = v4.port;
    return endpoint;
}

// A socket no process holds any more reports no inode, and the table gives TIME_WAIT sockets and
// pending requests to root: none of them has an owner to go by.
std::optional<uid_t> ownerOf(int state, unsigned long inode, uid_t uid)
{
    if (inode == 0 || state == TCP_TIME_WAIT || state == kNewSynReceived)
        return std::nullopt;
    return uid;
}

// "0100007F:8B3A" as /proc/net/tcp prints an end: the address in 32-bit words in host order, the
// port in hexadecimal.
std::optional<Endpoint> tableEndpoint(const QByteArray& text, sa_family_t family)
{
    const qsizetype colon = text.indexOf(':');
    const std::size_t words = family == AF_INET ? 1 : 4;
    if (colon != qsizetype(8 * words) || text.size() != colon + 5)
        return std::nullopt;
    Endpoint endpoint;
    endpoint.family = family;
    for (std::size_t i = 0; i < words; ++i) {
        bool ok = false;
        const std::uint32_t word = text.mid(qsizetype(8 * i), 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(endpoint.address.data() + 4 * i, &word, 4);
    }
    bool ok = false;
    endpoint.port = text.mid(colon + 1).toUShort(&ok, 16);
    return ok ? std::optional(endpoint) : std::nullopt;
}

std::optional<uid_t> ownerInTable(const QString& path, const Endpoint& local, const Endpoint& remote)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || tableEndpoint(fields[1], local.family) != local ||
            tableEndpoint(fields[2], remote.family) != remote)
            continue;
        bool stateOk = false;
        bool uidOk = false;
        bool inodeOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uid_t uid = fields[7].toUInt(&uidOk);
        const unsigned long inode = fields[9].toULong(&inodeOk);
        if (!stateOk || !uidOk || !inodeOk)
            continue;
        if (const std::optional<uid_t> owner = ownerOf(state, inode, uid))
            return owner;
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> socketOwnerBySockDiag(const sockaddr_storage& socketLocal, const sockaddr_storage& socketRemote)
{
    const std::optional<Endpoint> local = endpointOf(socketLocal);
    const std::optional<Endpoint> remote = endpointOf(socketRemote);
    if (!local || !remote || local->family != remote->family)
        return std::nullopt;
    const UniqueDescriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0)
        return std::nullopt;
    // The kernel answers while it takes the request; the limit only guards against one that does not.
    const timeval limit{1, 0};
    (void)::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = std::uint8_t(local->family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local->port);
    message.request.id.idiag_dport = htons(remote->port);
    std::memcpy(message.request.id.idiag_src, local->address.data(), local->length());
    std::memcpy(message.request.id.idiag_dst, remote->address.data(), remote->length());
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message))
        return std::nullopt;

    alignas(nlmsghdr) std::array<char, 8192> buffer{};
    const ssize_t received = ::recv(netlink.get(), buffer.data(), buffer.size(), 0);
    if (received <= 0)
        return std::nullopt;
    int remaining = int(received);
    for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // An error (ENOENT: no such socket) or the end of an answer without one.
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE)
            return std::nullopt;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(header), sizeof found);
        if (found.id.idiag_sport != message.request.id.idiag_sport ||
            found.id.idiag_dport != message.request.id.idiag_dport)
            continue;
        return ownerOf(found.idiag_state, found.idiag_inode, found.idiag_uid);
    }
    return std::nullopt;
}

std::optional<uid_t> socketOwnerInProcNet(const sockaddr_storage& socketLocal, const sockaddr_storage& socketRemote)
{
    const std::optional<Endpoint> local = endpointOf(socketLocal);
    const std::optional<Endpoint> remote = endpointOf(socketRemote);
    if (!local || !remote || local->family != remote->family)
        return std::nullopt;
    if (local->family == AF_INET6)
        return ownerInTable(QStringLiteral("/proc/net/tcp6"), *local, *remote);
    // An IPv4 connection of a dual-stack socket is listed among the IPv6 ones.
    if (const std::optional<uid_t> owner = ownerInTable(QStringLiteral("/proc/net/tcp"), *local, *remote))
        return owner;
    return ownerInTable(QStringLiteral("/proc/net/tcp6"), mapped(*local), mapped(*remote));
}

std::optional<uid_t> peerOwner(int acceptedFD)
{
    sockaddr_storage ours{};
    sockaddr_storage theirs{};
    socklen_t oursLength = sizeof ours;
    socklen_t theirsLength = sizeof theirs;
    if (::getsockname(acceptedFD, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        ::getpeername(acceptedFD, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return std::nullopt;
    // The peer's socket has the peer's address as its own end and ours as its remote one.
    if (const std::optional<uid_t> owner = socketOwnerBySockDiag(theirs, ours))
        return owner;
    return socketOwnerInProcNet(theirs, ours);
}

} // namespace kelvarro
