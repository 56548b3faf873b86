/*
 * Plays the browser against the Google and Flickr loopback listeners over real sockets, checking
 * both the page a request is answered with and what the request does to the wait. Typically a test
 * starts a listener, takes its port from the redirect address, runs the blocking wait on a second
 * thread and sends raw requests from its own. The reply is compared before the future is read,
 * because a wait that no request has ended would block there. The listener is declared before the
 * future, whose destructor joins the wait, so it outlives the thread that uses it.
 */
#include "platform/UserFacingError.h"
#include "services/FlickrError.h"
#include "services/GooglePhotosError.h"
#include "services/LoopbackOAuthCallback.h"

#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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

// Returns a blocking socket that the caller must close, or -1 when the connection is refused.
// Success shows only that the kernel queued the connection on a listening socket; the listener may
// not have accepted it yet.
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
    // A listener that stopped accepting leaves the connection in its queue: not forever.
    const timeval minute{60, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
    if (request.isEmpty()) {
        ::shutdown(fd, SHUT_WR);
    } else {
        // This side stays open for writing, so a listener that waited for an end of stream would
        // not answer; it has to see from the bytes received where the request ends.
        EXPECT_EQ(::send(fd, request.constData(), std::size_t(request.size()), 0), request.size());
    }
    QByteArray reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, n);
    ::close(fd);
    return reply;
}

// No Content-Length is sent, so closing the connection is what ends the page. Must stay above the
// replies built from it: objects at namespace scope are initialised in the order they are defined.
const QByteArray kHead = "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
const QByteArray kGoogleAuthorized =
    "HTTP/1.1 200 OK\r\n" + kHead +
    "<html><body><h2>Kelvarro is authorized.</h2><p>You may close this window.</p></body></html>";
const QByteArray kGoogleRefusedPage =
    "<html><body><h2>The sign-in did not complete.</h2><p>Return to Kelvarro and try again.</p></body></html>";
const QByteArray kGoogleRefused = "HTTP/1.1 200 OK\r\n" + kHead + kGoogleRefusedPage;
// Shares the refusal's page and differs only in the status: 404 goes to a request with none of the
// callback's parameters, 200 to one that carries some but does not authorize.
const QByteArray kGoogleNotHere = "HTTP/1.1 404 Not Found\r\n" + kHead + kGoogleRefusedPage;
const QByteArray kFlickrAuthorized =
    "HTTP/1.1 200 OK\r\n" + kHead + "<h2>Kelvarro is authorized for Flickr.</h2><p>You may close this window.</p>";
const QByteArray kFlickrRefusedPage =
    "<h2>The Flickr sign-in did not complete.</h2><p>Return to Kelvarro and try again.</p>";
const QByteArray kFlickrRefused = "HTTP/1.1 200 OK\r\n" + kHead + kFlickrRefusedPage;
const QByteArray kFlickrNotHere = "HTTP/1.1 404 Not Found\r\n" + kHead + kFlickrRefusedPage;

QByteArray request(const char* requestLine)
{
    return QByteArray(requestLine) + "\r\nHost: 127.0.0.1\r\n\r\n";
}

// The user-facing message the wait ended with; empty when it returned.
template <typename Result>
QString failureOf(std::future<Result>& wait)
{
    // get() rethrows on this thread what the wait threw, and uses up the future, so a test may
    // call this once per wait. An exception of another type passes through and fails the test.
    try {
        wait.get();
    } catch (const UserFacingError& error) {
        return error.message();
    }
    return {};
}

// What a request does to the wait: ends it with a result, ends it failing, or leaves it waiting
// for the real redirect.
enum class Ends { withResult, failing, notAtAll };

struct GoogleCase {
    const char* requestLine;
    QByteArray reply;
    Ends ends;
    std::pair<QString, QString> result = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoogleCase. Without it a failing row would be shown as raw bytes instead of its request line.
void PrintTo(const GoogleCase& c, std::ostream* os)
{
    *os << c.requestLine;
}

class GoogleListenerTable : public ::testing::TestWithParam<GoogleCase> {};

// The state sent is "xyz": only a code beside it authorizes, and only a callback with it (a
// refusal too) ends the wait. One with another state, forged or stale, is told the sign-in did not
// complete, and the real one still comes through.
TEST_P(GoogleListenerTable, TellsTheBrowserWhetherTheSignInCompletedAndReturnsTheFirstCodeAndState)
{
    const auto listener = LoopbackOAuthCallback::start();
    const quint16 port = portOf(listener->redirectURI());
    // A deferred task would start only at wait.get(), after exchange() had already waited for an
    // answer, so the launch policy is given. Connecting before the thread reaches the wait is
    // fine: the connection stays in the listening socket's queue.
    auto wait = std::async(std::launch::async, [&] { return listener->waitForCode("xyz"); });
    EXPECT_EQ(exchange(port, request(GetParam().requestLine)), GetParam().reply);
    switch (GetParam().ends) {
    case Ends::withResult:
        EXPECT_EQ(wait.get(), GetParam().result);
        break;
    case Ends::failing:
        EXPECT_EQ(failureOf(wait), "The local OAuth callback failed.");
        break;
    case Ends::notAtAll:
        // The real redirect proves that the wait is still going and is also what lets it end;
        // without it the get() below would block.
        EXPECT_EQ(exchange(port, request("GET /oauth/callback?code=real&state=xyz HTTP/1.1")), kGoogleAuthorized);
        EXPECT_EQ(wait.get(), (std::pair{QString("real"), QString("xyz")}));
        break;
    }
}

// The rows show that parameters count in either order and on another path too. Of two codes the
// first is returned, a and not b. Values are percent-decoded, so a%2Fb gives a/b, but a plus sign
// stays a plus sign. The state is judged before the outcome: access_denied with a forged state
// leaves the wait going, while the same error with xyz ends it. With the right state, an error
// outweighs a code beside it, and a code without a value counts as none.
INSTANTIATE_TEST_SUITE_P(
    RequestLines, GoogleListenerTable,
    ::testing::Values(
        GoogleCase{
            "GET /oauth/callback?code=abc&state=xyz HTTP/1.1", kGoogleAuthorized, Ends::withResult, {"abc", "xyz"}},
        GoogleCase{
            "GET /oauth/callback?state=xyz&code=a%2Fb HTTP/1.1", kGoogleAuthorized, Ends::withResult, {"a/b", "xyz"}},
        GoogleCase{"GET /favicon.ico?code=1&state=xyz HTTP/1.1", kGoogleAuthorized, Ends::withResult, {"1", "xyz"}},
        GoogleCase{
            "GET /oauth/callback?code=a&code=b&state=xyz HTTP/1.1", kGoogleAuthorized, Ends::withResult, {"a", "xyz"}},
        GoogleCase{
            "GET /oauth/callback?code=a+b&state=xyz HTTP/1.1", kGoogleAuthorized, Ends::withResult, {"a+b", "xyz"}},
        GoogleCase{"GET  /oauth/callback?code=c%C3%A9&state=xyz   HTTP/1.1",
                   kGoogleAuthorized,
                   Ends::withResult,
                   {"cé", "xyz"}},
        GoogleCase{"GET /oauth/callback?code=abc&state=forged HTTP/1.1", kGoogleRefused, Ends::notAtAll},
        GoogleCase{"GET /oauth/callback?code=abc&state= HTTP/1.1", kGoogleRefused, Ends::notAtAll},
        GoogleCase{"GET /oauth/callback?code=abc HTTP/1.1", kGoogleRefused, Ends::notAtAll},
        GoogleCase{"GET /oauth/callback?error=access_denied&state=forged HTTP/1.1", kGoogleRefused, Ends::notAtAll},
        GoogleCase{"GET /oauth/callback?error=access_denied&state=xyz HTTP/1.1", kGoogleRefused, Ends::failing},
        GoogleCase{"GET /oauth/callback?code=abc&state=xyz&error=access_denied HTTP/1.1", kGoogleRefused,
                   Ends::failing},
        GoogleCase{"GET /oauth/callback?code&state=xyz HTTP/1.1", kGoogleRefused, Ends::failing},
        GoogleCase{"GET /oauth/callback?state=xyz HTTP/1.1", kGoogleRefused, Ends::failing}));

// What comes before the redirect: none of it ends the wait, and the redirect still authorizes.
TEST(LoopbackOAuthCallback, WaitsPastConnectionsAndRequestsThatAreNotTheCallback)
{
    struct Before {
        const char* name;
        QByteArray request; // empty: the connection stays open and sends nothing
        QByteArray reply;
    };
    // The last row already shows a code but stops inside the next parameter name with no line end,
    // so nothing in it may be acted on.
    const std::vector<Before> cases{
        {"idle connection", {}, {}},
        {"the browser's icon", request("GET /favicon.ico HTTP/1.1"), kGoogleNotHere},
        {"a query of other names", request("GET /oauth/callback?hl=en HTTP/1.1"), kGoogleNotHere},
        {"no target", request("GET"), kGoogleNotHere},
        {"a request line cut short", "GET /oauth/callback?code=abc&sta", {}},
    };
    for (const Before& before : cases) {
        SCOPED_TRACE(before.name);
        const auto listener = LoopbackOAuthCallback::start();
        const quint16 port = portOf(listener->redirectURI());
        auto wait = std::async(std::launch::async, [&] { return listener->waitForCode("xyz"); });
        int idle = -1;
        if (before.reply.isEmpty()) {
            idle = connectTo(port);
            EXPECT_GE(idle, 0);
            if (!before.request.isEmpty()) {
                EXPECT_EQ(::send(idle, before.request.constData(), std::size_t(before.request.size()), 0),
                          before.request.size());
            }
        } else {
            EXPECT_EQ(exchange(port, before.request), before.reply);
        }
        // A connection closed without a byte gets no answer either.
        EXPECT_EQ(exchange(port, {}), QByteArray());
        EXPECT_EQ(exchange(port, request("GET /oauth/callback?code=abc&state=xyz HTTP/1.1")), kGoogleAuthorized);
        EXPECT_EQ(wait.get(), (std::pair{QString("abc"), QString("xyz")}));
        // Closed only now, because an earlier close would hand the listener an end of stream and
        // the row would no longer test a connection left hanging.
        if (idle >= 0)
            ::close(idle);
    }
}

// The read of a connection that never sends ends after a few seconds, whatever the wait does.
TEST(LoopbackOAuthCallback, LetsGoOfAnIdleConnectionAndReadsABoundedRequest)
{
    const auto listener = LoopbackOAuthCallback::start();
    const quint16 port = portOf(listener->redirectURI());
    auto wait = std::async(std::launch::async, [&] { return listener->waitForCode("xyz"); });

    const int idle = connectTo(port);
    ASSERT_GE(idle, 0);
    char byte = 0;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0); // closed by the listener, unanswered
    ::close(idle);

    // Two megabytes of a request line: a bounded part of it is read, and it names no parameter.
    const QByteArray junk = "GET /oauth/callback?" + QByteArray(2 * 1024 * 1024, 'x');
    // The listener may close long before two megabytes are taken, so the result of send() is
    // ignored and MSG_NOSIGNAL turns the SIGPIPE that would end the test process into a plain
    // error.
    const int flood = connectTo(port);
    ASSERT_GE(flood, 0);
    (void)::send(flood, junk.constData(), std::size_t(junk.size()), MSG_NOSIGNAL);
    ::close(flood);

    EXPECT_EQ(exchange(port, request("GET /oauth/callback?code=abc&state=xyz HTTP/1.1")), kGoogleAuthorized);
    EXPECT_EQ(wait.get(), (std::pair{QString("abc"), QString("xyz")}));
}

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

TEST(LoopbackOAuthCallback, CancellingEndsTheWaitInAcceptAndInReceive)
{
    // The first round leaves the wait with no connection to accept, the second with one that stays
    // silent. The stop may be requested before the thread has entered the wait, and it must throw
    // in that case too.
    for (const bool connected : {false, true}) {
        const auto listener = LoopbackOAuthCallback::start();
        std::stop_source stop;
        int client = -1;
        if (connected)
            client = connectTo(portOf(listener->redirectURI())); // accepted, but never sends
        // The lambda asks for the token on the other thread, so stop is declared before the future
        // and outlives it.
        auto wait = std::async(std::launch::async, [&] { return listener->waitForCode("xyz", stop.get_token()); });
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
    // F_GETFD fails on a descriptor that is not open. It is asked before connectTo() creates a
    // socket, because the kernel gives out the lowest free number and could reuse this one.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(connectTo(port), -1);
}

struct FlickrCase {
    const char* requestLine;
    QByteArray reply;
    Ends ends;
    QString verifier = {};
};

void PrintTo(const FlickrCase& c, std::ostream* os)
{
    *os << c.requestLine;
}

class FlickrListenerTable : public ::testing::TestWithParam<FlickrCase> {};

// The request token stands for the state: a callback that does not name it leaves the wait going.
TEST_P(FlickrListenerTable, ReturnsTheVerifierOnlyForTheExpectedToken)
{
    const auto listener = FlickrOAuthCallback::start();
    const quint16 port = portOf(listener->redirectURI());
    auto wait = std::async(std::launch::async, [&] { return listener->waitForVerifier("req-1"); });
    EXPECT_EQ(exchange(port, request(GetParam().requestLine)), GetParam().reply);
    switch (GetParam().ends) {
    case Ends::withResult:
        EXPECT_EQ(wait.get(), GetParam().verifier);
        break;
    case Ends::failing:
        EXPECT_EQ(failureOf(wait), "Flickr's local authorization callback failed.");
        break;
    case Ends::notAtAll:
        EXPECT_EQ(exchange(port, request("GET /flickr/callback?oauth_token=req-1&oauth_verifier=real HTTP/1.1")),
                  kFlickrAuthorized);
        EXPECT_EQ(wait.get(), "real");
        break;
    }
}

// A callback names the token through oauth_token or through denied, so denied=req-1 alone ends the
// wait as a failure. With oauth_token=req-1 the verifier decides: v%2F1 returns v/1, and a missing
// one fails. oauth_problem names no token and therefore leaves the wait going, though the browser
// is shown the refusal page.
INSTANTIATE_TEST_SUITE_P(
    RequestLines, FlickrListenerTable,
    ::testing::Values(
        FlickrCase{"GET /flickr/callback?oauth_token=req-1&oauth_verifier=v%2F1 HTTP/1.1", kFlickrAuthorized,
                   Ends::withResult, "v/1"},
        FlickrCase{"GET /flickr/callback?oauth_token=req-2&oauth_verifier=v1 HTTP/1.1", kFlickrRefused, Ends::notAtAll},
        FlickrCase{"GET /flickr/callback?oauth_verifier=v1 HTTP/1.1", kFlickrRefused, Ends::notAtAll},
        FlickrCase{"GET /flickr/callback?oauth_problem=user_refused HTTP/1.1", kFlickrRefused, Ends::notAtAll},
        FlickrCase{"GET /flickr/callback?oauth_token=req-1 HTTP/1.1", kFlickrRefused, Ends::failing},
        FlickrCase{"GET /flickr/callback?oauth_token=req-1&denied=req-1 HTTP/1.1", kFlickrRefused, Ends::failing},
        FlickrCase{"GET /flickr/callback?denied=req-1 HTTP/1.1", kFlickrRefused, Ends::failing}));

TEST(FlickrOAuthCallback, WaitsPastAnIdleConnectionAndTheBrowsersIcon)
{
    const auto listener = FlickrOAuthCallback::start();
    const quint16 port = portOf(listener->redirectURI());
    auto wait = std::async(std::launch::async, [&] { return listener->waitForVerifier("req-1"); });
    // Connected first and kept open until the verifier has been returned, so the icon request and
    // the redirect are both answered with it still pending.
    const int idle = connectTo(port);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(exchange(port, request("GET /favicon.ico HTTP/1.1")), kFlickrNotHere);
    EXPECT_EQ(exchange(port, request("GET /flickr/callback?oauth_token=req-1&oauth_verifier=v1 HTTP/1.1")),
              kFlickrAuthorized);
    EXPECT_EQ(wait.get(), "v1");
    ::close(idle);
}

TEST(FlickrOAuthCallback, CancellingEndsTheWait)
{
    const auto listener = FlickrOAuthCallback::start();
    std::stop_source stop;
    // The stop is requested before the call, so the wait can run on the test's own thread: it has
    // to notice the token without a connection arriving.
    stop.request_stop();
    EXPECT_THROW(listener->waitForVerifier("t", stop.get_token()), FlickrError);
}

} // namespace
} // namespace kelvarro
