#include "services/LoopbackOAuthCallback.h"

#include "services/FlickrError.h"
#include "services/GooglePhotosError.h"

#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kelvarro {

// One query item of the redirect: an item without "=" has no value.
struct QueryItem {
    QString name;
    std::optional<QString> value;
};
using QueryItems = QList<QueryItem>;

// The listening socket of one callback listener and the eventfd that wakes its wait. The wait
// holds it while it runs, so the listener may be released meanwhile; both descriptors are closed
// exactly once, when the last holder lets go.
class LoopbackSocket {
public:
    struct Opened {
        int fd;
        quint16 port;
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

    // Accepts one connection, receives once, answers with the fixed page around `replyBody` and
    // closes the connection. Returns the query items of the request target; none when accept or
    // the receive failed, or the wait was woken or stopped.
    std::optional<QueryItems> serveOne(const QByteArray& replyBody, std::stop_token stop);

private:
    // Waits until `fd` is readable; false when woken or stopped first.
    bool waitReadable(int fd);

    int fd_;
    int wake_;
};

namespace {

constexpr std::size_t kReceiveSize = 16384;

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

QString redirectAddress(quint16 port, const char* path)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QLatin1String(path);
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

} // namespace

std::optional<LoopbackSocket::Opened> LoopbackSocket::open()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

bool LoopbackSocket::waitReadable(int fd)
{
    if (wake_ < 0)
        return false;
    pollfd watched[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (watched[1].revents & POLLIN))
            return false;
        if (watched[0].revents)
            return true;
    }
}

std::optional<QueryItems> LoopbackSocket::serveOne(const QByteArray& replyBody, std::stop_token stop)
{
    const std::stop_callback onStop(stop, [this] { wake(); });
    if (!waitReadable(fd_))
        return std::nullopt;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return std::nullopt;
    struct CloseConnection {
        int fd;
        ~CloseConnection() { closeDescriptor(fd); }
    } closeConnection{connection};

    // A browser that connects and never sends must not hold the wait past a cancel.
    if (!waitReadable(connection))
        return std::nullopt;
    QByteArray buffer(kReceiveSize, '\0');
    const ssize_t received = ::recv(connection, buffer.data(), kReceiveSize, 0);
    if (received < 1)
        return std::nullopt;
    buffer.truncate(received);

    const QString text = QString::fromUtf8(buffer);
    const QString requestLine = text.section(QStringLiteral("\r\n"), 0, 0);
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString target = pieces.size() >= 2 ? pieces[1] : QString();
    const QueryItems items = queryItems(target);

    const QByteArray reply =
        QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n") +
        replyBody;
    (void)::send(connection, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
    return items;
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

std::pair<QString, QString> LoopbackOAuthCallback::waitForCode(std::stop_token stop)
{
    const std::shared_ptr<LoopbackSocket> socket = socket_;
    const std::optional<QueryItems> items = socket->serveOne(
        "<html><body><h2>Kelvarro is authorized.</h2><p>You may close this window.</p></body></html>", stop);
    if (!items)
        throw GooglePhotosError::callback();
    const std::optional<QString> code = firstValue(*items, QStringLiteral("code"));
    const std::optional<QString> state = firstValue(*items, QStringLiteral("state"));
    if (!code || !state)
        throw GooglePhotosError::callback();
    return {*code, *state};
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
    const std::optional<QueryItems> items =
        socket->serveOne("<h2>Kelvarro is authorized for Flickr.</h2><p>You may close this window.</p>", stop);
    if (!items)
        throw FlickrError::callback();
    const std::optional<QString> token = firstValue(*items, QStringLiteral("oauth_token"));
    const std::optional<QString> verifier = firstValue(*items, QStringLiteral("oauth_verifier"));
    if (!token || *token != expectedToken || !verifier)
        throw FlickrError::callback();
    return *verifier;
}

} // namespace kelvarro
