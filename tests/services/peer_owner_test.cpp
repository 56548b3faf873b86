#include "services/PeerOwner.h"
#include "support/PlayingBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

namespace kelvarro {
namespace {

// A listening socket on the loopback address of one family; -1 when this machine has none.
struct Listener {
    int fd = -1;
    sockaddr_storage address{};
    socklen_t length = 0;

    explicit Listener(int family)
    {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET) {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::memcpy(&address, &v4, sizeof v4);
            length = sizeof v4;
        } else {
            sockaddr_in6 v6{};
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            std::memcpy(&address, &v6, sizeof v6);
            length = sizeof v6;
        }
        if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }

    QString url() const
    {
        char text[INET6_ADDRSTRLEN] = {};
        quint16 port = 0;
        if (address.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
            return QStringLiteral("http://%1:%2/").arg(QLatin1String(text)).arg(port);
        }
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
        return QStringLiteral("http://[%1]:%2/").arg(QLatin1String(text)).arg(port);
    }

    int connectHere() const
    {
        const int client = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), length), 0);
        return client;
    }
};

using Lookup = std::optional<uid_t> (*)(const sockaddr_storage&, const sockaddr_storage&);

// What each look-up says of the accepted connection's peer: its socket's own end is the peer's
// address, its remote end ours.
std::vector<std::optional<uid_t>> ownersOfPeer(int accepted)
{
    sockaddr_storage ours{};
    sockaddr_storage theirs{};
    socklen_t oursLength = sizeof ours;
    socklen_t theirsLength = sizeof theirs;
    EXPECT_EQ(::getsockname(accepted, reinterpret_cast<sockaddr*>(&ours), &oursLength), 0);
    EXPECT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &theirsLength), 0);
    return {socketOwnerBySockDiag(theirs, ours), socketOwnerInProcNet(theirs, ours), peerOwner(accepted)};
}

// Both look-ups, over IPv4 and IPv6, name the owner of a peer's socket by the kernel's table: this
// process's user, another user's curl, and nobody once the peer closed its socket (the table then
// gives it to root, or to no inode).
TEST(PeerOwner, NamesTheUserThatOwnsThePeersSocket)
{
    QString why;
    const std::optional<testing::CurlBrowser> stranger = testing::CurlBrowser::ofAnotherUser(why);
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        const Listener listener(family);
        if (listener.fd < 0) {
            ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback";
            continue; // a machine without IPv6 loopback
        }
        const std::vector<std::optional<uid_t>> ours(3, ::geteuid());
        const std::vector<std::optional<uid_t>> none(3, std::nullopt);

        const int client = listener.connectHere();
        int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_EQ(ownersOfPeer(accepted), ours);
        ::close(client);
        EXPECT_EQ(ownersOfPeer(accepted), none);
        ::close(accepted);

        if (!stranger)
            continue;
        auto fetch = std::async(std::launch::async, [&] { return stranger->get(listener.url()); });
        accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_EQ(ownersOfPeer(accepted), std::vector<std::optional<uid_t>>(3, stranger->uid()));
        ::close(accepted);
        EXPECT_NE(fetch.get().exitCode, 0);
    }
    if (!stranger)
        GTEST_SKIP() << why.toStdString();
}

} // namespace
} // namespace kelvarro
