#include "services/FlickrError.h"
#include "services/GooglePhotosError.h"
#include "services/LoopbackOAuthCallback.h"

#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <stop_token>

namespace kelvarro {
namespace {

quint16 portOf(const QString& redirectURI)
{
    return quint16(QUrl(redirectURI).port());
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` (unless empty, then only closes its side) and reads the reply until the
// listener closes the connection.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    const int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    if (request.isEmpty()) {
        ::shutdown(fd, SHUT_WR);
    } else {
        EXPECT_EQ(::send(fd, request.constData(), std::size_t(request.size()), 0), request.size());
    }
    QByteArray reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, n);
    ::close(fd);
    return reply;
}

const QByteArray kGoogleReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
    "<html><body><h2>Kelvarro is authorized.</h2><p>You may close this window.</p></body></html>";
const QByteArray kFlickrReply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                                "<h2>Kelvarro is authorized for Flickr.</h2><p>You may close this window.</p>";

struct GoogleCase {
    const char* requestLine;
    std::optional<std::pair<QString, QString>> result; // none: the wait fails
};

void PrintTo(const GoogleCase& c, std::ostream* os)
{
    *os << c.requestLine;
}

class GoogleListenerTable : public ::testing::TestWithParam<GoogleCase> {};

TEST_P(GoogleListenerTable, AnswersTheFixedPageAndReturnsTheFirstCodeAndState)
{
    const auto listener = LoopbackOAuthCallback::start();
    auto wait = std::async(std::launch::async, [&] { return listener->waitForCode(); });
    const QByteArray reply =
        exchange(portOf(listener->redirectURI()), QByteArray(GetParam().requestLine) + "\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(reply, kGoogleReply);
    if (GetParam().result) {
        EXPECT_EQ(wait.get(), *GetParam().result);
    } else {
        try {
            wait.get();
            ADD_FAILURE() << "the wait succeeded";
        } catch (const GooglePhotosError& error) {
            EXPECT_EQ(error.message(), "The local OAuth callback failed.");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RequestLines, GoogleListenerTable,
    ::testing::Values(
        GoogleCase{"GET /oauth/callback?code=abc&state=xyz HTTP/1.1", std::pair{QString("abc"), QString("xyz")}},
        GoogleCase{"GET /oauth/callback?state=xyz&code=a%2Fb HTTP/1.1", std::pair{QString("a/b"), QString("xyz")}},
        GoogleCase{"GET /favicon.ico?code=1&state=2 HTTP/1.1", std::pair{QString("1"), QString("2")}},
        GoogleCase{"GET /oauth/callback?code=a&code=b&state=s HTTP/1.1", std::pair{QString("a"), QString("s")}},
        GoogleCase{"GET /oauth/callback?code=a+b&state= HTTP/1.1", std::pair{QString("a+b"), QString("")}},
        GoogleCase{"GET  /oauth/callback?code=c%C3%A9&state=s   HTTP/1.1", std::pair{QString("cé"), QString("s")}},
        GoogleCase{"GET /oauth/callback?error=access_denied&state=xyz HTTP/1.1", std::nullopt},
        GoogleCase{"GET /oauth/callback?code&state=xyz HTTP/1.1", std::nullopt},
        GoogleCase{"GET /oauth/callback HTTP/1.1", std::nullopt}, GoogleCase{"GET", std::nullopt}));

TEST(LoopbackOAuthCallback, RedirectAddressNamesTheLoopbackPortAndPath)
{
    const auto google = LoopbackOAuthCallback::start();
    const auto flickr = FlickrOAuthCallback::start();
    const QUrl googleURL(google->redirectURI());
    EXPECT_TRUE(google->redirectURI().startsWith("http://127.0.0.1:"));
    EXPECT_NE(googleURL.port(), 0);
    EXPECT_EQ(googleURL.path(), "/oauth/callback");
    EXPECT_EQ(google->redirectURI(), "http://127.0.0.1:" + QString::number(googleURL.port()) + "/oauth/callback");
    EXPECT_EQ(flickr->redirectURI(),
              "http://127.0.0.1:" + QString::number(QUrl(flickr->redirectURI()).port()) + "/flickr/callback");
    EXPECT_NE(googleURL.port(), QUrl(flickr->redirectURI()).port());
}

TEST(LoopbackOAuthCallback, ConnectionClosedWithoutDataFailsWithoutReply)
{
    const auto listener = LoopbackOAuthCallback::start();
    auto wait = std::async(std::launch::async, [&] { return listener->waitForCode(); });
    EXPECT_EQ(exchange(portOf(listener->redirectURI()), {}), QByteArray());
    EXPECT_THROW(wait.get(), GooglePhotosError);
}

TEST(LoopbackOAuthCallback, CancellingEndsTheWaitInAcceptAndInReceive)
{
    for (const bool connected : {false, true}) {
        const auto listener = LoopbackOAuthCallback::start();
        std::stop_source stop;
        int client = -1;
        if (connected)
            client = connectTo(portOf(listener->redirectURI())); // accepted, but never sends
        auto wait = std::async(std::launch::async, [&] { return listener->waitForCode(stop.get_token()); });
        stop.request_stop();
        EXPECT_THROW(wait.get(), GooglePhotosError) << "connected: " << connected;
        if (client >= 0)
            ::close(client);
    }
}

TEST(LoopbackOAuthCallback, ReleasingClosesTheSocketOnce)
{
    auto listener = LoopbackOAuthCallback::start();
    const int fd = listener->socketFD();
    const quint16 port = portOf(listener->redirectURI());
    listener.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(connectTo(port), -1);
}

struct FlickrCase {
    const char* requestLine;
    std::optional<QString> verifier;
};

void PrintTo(const FlickrCase& c, std::ostream* os)
{
    *os << c.requestLine;
}

class FlickrListenerTable : public ::testing::TestWithParam<FlickrCase> {};

TEST_P(FlickrListenerTable, ReturnsTheVerifierOnlyForTheExpectedToken)
{
    const auto listener = FlickrOAuthCallback::start();
    auto wait = std::async(std::launch::async, [&] { return listener->waitForVerifier("req-1"); });
    EXPECT_EQ(exchange(portOf(listener->redirectURI()), QByteArray(GetParam().requestLine) + "\r\n\r\n"), kFlickrReply);
    if (GetParam().verifier) {
        EXPECT_EQ(wait.get(), *GetParam().verifier);
    } else {
        try {
            wait.get();
            ADD_FAILURE() << "the wait succeeded";
        } catch (const FlickrError& error) {
            EXPECT_EQ(error.message(), "Flickr's local authorization callback failed.");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RequestLines, FlickrListenerTable,
    ::testing::Values(FlickrCase{"GET /flickr/callback?oauth_token=req-1&oauth_verifier=v%2F1 HTTP/1.1", "v/1"},
                      FlickrCase{"GET /flickr/callback?oauth_token=req-2&oauth_verifier=v1 HTTP/1.1", std::nullopt},
                      FlickrCase{"GET /flickr/callback?oauth_verifier=v1 HTTP/1.1", std::nullopt},
                      FlickrCase{"GET /flickr/callback?oauth_token=req-1 HTTP/1.1", std::nullopt}));

TEST(FlickrOAuthCallback, CancellingEndsTheWait)
{
    const auto listener = FlickrOAuthCallback::start();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(listener->waitForVerifier("t", stop.get_token()), FlickrError);
}

} // namespace
} // namespace kelvarro
