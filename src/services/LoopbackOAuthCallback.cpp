#include "services/LoopbackOAuthCallback.h"

#include "services/FlickrError.h"
#include "services/GooglePhotosError.h"
#include "services/PeerOwner.h"

#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace kelvarro {

// One query item of the redirect: an item without "=" has no value.
struct QueryItem {
    QString name;
    std::optional<QString> value;
};
using QueryItems = QList<QueryItem>;

// What one request is to the wait: not the callback at all (a browser's icon, a spare
// connection's first request), a callback of another sign-in (its state is not ours), or this
// sign-in's redirect, which authorizes or does not.
enum class Verdict { notTheCallback, anotherSignIn, authorized, refused };
using Judge = std::function<Verdict(const QueryItems&)>;

// The listening socket of one callback listener and the eventfd that wakes its wait. The wait
// holds it while it runs, so the listener may be released meanwhile; both descriptors are closed
// exactly once, when the last holder lets go.
class LoopbackSocket {
public:
    struct Opened {
        int fd;
        quint16 port;
    };

    // The redirect's parameters and what they were to the wait.
    struct Callback {
        QueryItems items;
        Verdict verdict;
    };

    // A listening socket on 127.0.0.1 at a port the system picks; none on any failure, with
    // nothing left open.
    static std::optional<Opened> open();

    explicit LoopbackSocket(int fd) : fd_(fd), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~LoopbackSocket()
    {
        ::close(fd_);
        if (wake_ >= 0)
            ::close(wake_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Ends a pending wait, and every later one, with a failure.
    void wake()
    {
        if (wake_ >= 0) {
            const eventfd_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
        }
    }

    // Accepts connections until one carries this sign-in's callback, as `judge` tells, and answers
    // each request it reads: `authorizedPage` only to the request that authorizes, `refusedPage` to
    // every other. Only connections from a socket of the user this process runs as are read; any
    // other is closed unanswered. Each connection is read for a few seconds at most, up to a
    // bounded number of bytes, and closed. None when accepting fails, or the wait was woken or
    // stopped.
    std::optional<Callback> serve(const Judge& judge, const QByteArray& authorizedPage, const QByteArray& refusedPage,
                                  std::stop_token stop);

private:
    int fd_;
    int wake_;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReceiveSize = 16384;
// Long enough for any browser on this machine to send its request, short enough that a spare
// connection that never sends one is soon let go.
constexpr std::chrono::seconds kReadLimit{5};
// Connections read at once; more wait in the listening socket's queue.
constexpr std::size_t kOpenConnections = 16;

const QByteArray kReplyHead = "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";

// The parameters of a request target, as the redirect address gave them: taken from the query
// whatever the path, percent-decoded ("+" stays "+"). Nothing for a target that is no URL.
QueryItems queryItems(const QString& target)
{
    const QUrl url(QStringLiteral("http://127.0.0.1") + target, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return {};
    QueryItems items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            items.append({QUrl::fromPercentEncoding(part.toUtf8()), std::nullopt});
        else
            items.append({QUrl::fromPercentEncoding(part.left(equals).toUtf8()),
                          QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8())});
    }
    return items;
}

// The value of the first item with exactly this name; none when absent or without value.
std::optional<QString> firstValue(const QueryItems& items, const QString& name)
{
    for (const QueryItem& item : items) {
        if (item.name == name)
            return item.value;
    }
    return std::nullopt;
}

// Whether any item has one of `names`, with a value or without.
bool carriesAny(const QueryItems& items, std::initializer_list<const char*> names)
{
    return std::any_of(items.begin(), items.end(), [&](const QueryItem& item) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return item.name == QLatin1String(name); });
    });
}

QString redirectAddress(quint16 port, const char* path)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QLatin1String(path);
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

// One accepted connection while its request arrives.
struct Connection {
    int fd;
    SteadyClock::time_point deadline;
    QByteArray received;
    bool ended = false; // the peer closed its side

    // The whole head arrived, or as much of it as is ever read.
    bool isComplete() const
    {
        return ended || received.contains("\r\n\r\n") || std::size_t(received.size()) >= kReceiveSize;
    }
    // Receives what has arrived; false when the connection failed.
    bool receive()
    {
        char buffer[kReceiveSize];
        const ssize_t n = ::recv(fd, buffer, kReceiveSize - std::size_t(received.size()), 0);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0)
            ended = true;
        received.append(buffer, n);
        return true;
    }
};

// The request target of the request line; none when the line never arrived whole (a request cut
// short by the peer or the time limit says nothing).
std::optional<QString> requestTarget(const QByteArray& received)
{
    const qsizetype lineEnd = received.indexOf("\r\n");
    if (lineEnd < 0 && std::size_t(received.size()) < kReceiveSize)
        return std::nullopt;
    const QString requestLine = QString::fromUtf8(lineEnd < 0 ? received : received.left(lineEnd));
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.size() >= 2 ? pieces[1] : QString();
}

void answer(int connection, const QByteArray& status, const QByteArray& page)
{
    const QByteArray reply = "HTTP/1.1 " + status + "\r\n" + kReplyHead + page;
    (void)::send(connection, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
}

} // namespace

std::optional<LoopbackSocket::Opened> LoopbackSocket::open()
{
    // Non-blocking, so that a connection gone between the poll and the accept blocks nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeDescriptor(fd);
        return std::nullopt;
    }
    return Opened{fd, ntohs(address.sin_port)};
}

std::optional<LoopbackSocket::Callback> LoopbackSocket::serve(const Judge& judge, const QByteArray& authorizedPage,
                                                              const QByteArray& refusedPage, std::stop_token stop)
{
    const std::stop_callback onStop(stop, [this] { wake(); });
    if (wake_ < 0)
        return std::nullopt;
    std::vector<Connection> connections;
    struct CloseAll {
        std::vector<Connection>& connections;
        ~CloseAll()
        {
            for (const Connection& connection : connections)
                closeDescriptor(connection.fd);
        }
    } closeAll{connections};

    for (;;) {
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        const bool accepting = connections.size() < kOpenConnections;
        if (accepting)
            watched.push_back({fd_, POLLIN, 0});
        std::optional<SteadyClock::time_point> soonest;
        for (const Connection& connection : connections) {
            watched.push_back({connection.fd, POLLIN, 0});
            soonest = std::min(soonest.value_or(connection.deadline), connection.deadline);
        }
        const int timeout =
            soonest ? int(std::max<qint64>(
                          0, std::chrono::ceil<std::chrono::milliseconds>(*soonest - SteadyClock::now()).count()))
                    : -1;
        const int ready = ::poll(watched.data(), nfds_t(watched.size()), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (watched[0].revents & POLLIN))
            return std::nullopt;

        // Reads what arrived; a request read whole, or as far as it ever will be, is answered.
        const std::size_t first = accepting ? 2 : 1;
        std::vector<Connection> waiting;
        std::optional<Callback> callback;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            const bool readable = watched[first + i].revents != 0;
            const bool failed = readable && !connection.receive();
            const bool timedOut = SteadyClock::now() >= connection.deadline;
            if (!failed && !connection.isComplete() && !timedOut) {
                waiting.push_back(connection);
                continue;
            }
            const std::optional<QString> target = failed ? std::nullopt : requestTarget(connection.received);
            if (target && !callback) {
                const QueryItems items = queryItems(*target);
                const Verdict verdict = judge(items);
                if (verdict == Verdict::notTheCallback) {
                    answer(connection.fd, "404 Not Found", refusedPage);
                } else if (verdict == Verdict::anotherSignIn) {
                    // Forged, or stale: the real redirect may still come.
                    answer(connection.fd, "200 OK", refusedPage);
                } else {
                    answer(connection.fd, "200 OK", verdict == Verdict::authorized ? authorizedPage : refusedPage);
                    callback = Callback{items, verdict};
                }
            }
            closeDescriptor(connection.fd);
        }
        connections = std::move(waiting);
        if (callback)
            return callback;

        if (accepting && (watched[1].revents & POLLIN)) {
            const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Another local user could otherwise deliver its own account's redirect, or end the
            // wait with a forged one: only the user's own browser is heard.
            if (accepted >= 0 && peerOwner(accepted) == ::geteuid())
                connections.push_back({accepted, SteadyClock::now() + kReadLimit, {}});
            else if (accepted >= 0)
                closeDescriptor(accepted);
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                return std::nullopt;
        }
    }
}

// Google

std::shared_ptr<LoopbackOAuthCallback> LoopbackOAuthCallback::start()
{
    const std::optional<LoopbackSocket::Opened> opened = LoopbackSocket::open();
    if (!opened)
        throw GooglePhotosError::callback();
    return std::make_shared<LoopbackOAuthCallback>(opened->fd, opened->port);
}

LoopbackOAuthCallback::LoopbackOAuthCallback(int socketFD, quint16 port)
    : socketFD_(socketFD), redirectURI_(redirectAddress(port, redirectPath)),
      socket_(std::make_shared<LoopbackSocket>(socketFD))
{
}

LoopbackOAuthCallback::~LoopbackOAuthCallback()
{
    socket_->wake();
}

std::pair<QString, QString> LoopbackOAuthCallback::waitForCode(const QString& expectedState, std::stop_token stop)
{
    const std::shared_ptr<LoopbackSocket> socket = socket_;
    // A refusal names "error"; a request with none of the names is not the redirect, and one
    // without our state not this sign-in's.
    const auto judge = [&](const QueryItems& items) {
        if (!carriesAny(items, {"code", "state", "error"}))
            return Verdict::notTheCallback;
        if (firstValue(items, QStringLiteral("state")) != expectedState)
            return Verdict::anotherSignIn;
        const bool authorizes = firstValue(items, QStringLiteral("code")) && !carriesAny(items, {"error"});
        return authorizes ? Verdict::authorized : Verdict::refused;
    };
    const std::optional<LoopbackSocket::Callback> callback = socket->serve(
        judge, "<html><body><h2>Kelvarro is authorized.</h2><p>You may close this window.</p></body></html>",
        "<html><body><h2>The sign-in did not complete.</h2><p>Return to Kelvarro and try again.</p></body></html>",
        stop);
    if (!callback || callback->verdict != Verdict::authorized)
        throw GooglePhotosError::callback();
    return {*firstValue(callback->items, QStringLiteral("code")),
            *firstValue(callback->items, QStringLiteral("state"))};
}

// Flickr

std::shared_ptr<FlickrOAuthCallback> FlickrOAuthCallback::start()
{
    const std::optional<LoopbackSocket::Opened> opened = LoopbackSocket::open();
    if (!opened)
        throw FlickrError::callback();
    return std::make_shared<FlickrOAuthCallback>(opened->fd, opened->port);
}

FlickrOAuthCallback::FlickrOAuthCallback(int fd, quint16 port)
    : fd_(fd), redirectURI_(redirectAddress(port, redirectPath)), socket_(std::make_shared<LoopbackSocket>(fd))
{
}

FlickrOAuthCallback::~FlickrOAuthCallback()
{
    socket_->wake();
}

QString FlickrOAuthCallback::waitForVerifier(const QString& expectedToken, std::stop_token stop)
{
    const std::shared_ptr<LoopbackSocket> socket = socket_;
    // OAuth 1.0a services that report a refusal to the callback name it "denied" or "oauth_problem";
    // a callback is this sign-in's when it names our request token as "oauth_token" or "denied".
    const auto judge = [&](const QueryItems& items) {
        if (!carriesAny(items, {"oauth_token", "oauth_verifier", "denied", "oauth_problem"}))
            return Verdict::notTheCallback;
        if (firstValue(items, QStringLiteral("oauth_token")) != expectedToken &&
            firstValue(items, QStringLiteral("denied")) != expectedToken)
            return Verdict::anotherSignIn;
        const bool authorizes = firstValue(items, QStringLiteral("oauth_token")) == expectedToken &&
                                firstValue(items, QStringLiteral("oauth_verifier")) &&
                                !carriesAny(items, {"denied", "oauth_problem"});
        return authorizes ? Verdict::authorized : Verdict::refused;
    };
    const std::optional<LoopbackSocket::Callback> callback =
        socket->serve(judge, "<h2>Kelvarro is authorized for Flickr.</h2><p>You may close this window.</p>",
                      "<h2>The Flickr sign-in did not complete.</h2><p>Return to Kelvarro and try again.</p>", stop);
    if (!callback || callback->verdict != Verdict::authorized)
        throw FlickrError::callback();
    return *firstValue(callback->items, QStringLiteral("oauth_verifier"));
}

} // namespace kelvarro
