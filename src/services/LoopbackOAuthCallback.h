#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <stop_token>
#include <utility>

namespace kelvarro {

class LoopbackSocket;

// An HTTP listener on 127.0.0.1 for the Google OAuth redirect: it accepts connections until one
// carries the redirect, answers each request it reads with a page that says whether the sign-in
// completed, and hands back "code" and "state". Refusing a state other than the one sent is the
// client's business; the listener knows it only to tell the browser the truth. Releasing the last
// reference closes the socket and ends a pending wait.
class LoopbackOAuthCallback {
public:
    static constexpr const char* redirectPath = "/oauth/callback";

    // A listener on a port the system chose. Throws GooglePhotosError::callback().
    static std::shared_ptr<LoopbackOAuthCallback> start();

    LoopbackOAuthCallback(int socketFD, quint16 port);
    ~LoopbackOAuthCallback();
    LoopbackOAuthCallback(const LoopbackOAuthCallback&) = delete;
    LoopbackOAuthCallback& operator=(const LoopbackOAuthCallback&) = delete;

    int socketFD() const { return socketFD_; }
    // "http://127.0.0.1:" + port + "/oauth/callback"
    const QString& redirectURI() const { return redirectURI_; }

    // Blocks until a request carries "code", "state" or "error" and returns (code, state); only a
    // code with `expectedState` and no error gets the page that says Kelvarro is authorized.
    // Requests with none of them (a browser's icon) and connections that send nothing go
    // unanswered by the wait. Throws GooglePhotosError::callback() when the redirect is a refusal
    // or lacks the code or the state, and when `stop` is triggered or the listener is released
    // meanwhile.
    std::pair<QString, QString> waitForCode(const QString& expectedState, std::stop_token stop = {});

private:
    int socketFD_;
    QString redirectURI_;
    std::shared_ptr<LoopbackSocket> socket_;
};

// The same listener for the Flickr OAuth 1.0a redirect: it hands back "oauth_verifier" once
// "oauth_token" matches the request token.
class FlickrOAuthCallback {
public:
    static constexpr const char* redirectPath = "/flickr/callback";

    // Throws FlickrError::callback().
    static std::shared_ptr<FlickrOAuthCallback> start();

    FlickrOAuthCallback(int fd, quint16 port);
    ~FlickrOAuthCallback();
    FlickrOAuthCallback(const FlickrOAuthCallback&) = delete;
    FlickrOAuthCallback& operator=(const FlickrOAuthCallback&) = delete;

    int fd() const { return fd_; }
    // "http://127.0.0.1:" + port + "/flickr/callback"
    const QString& redirectURI() const { return redirectURI_; }

    // Blocks until a request carries the redirect's parameters and returns its verifier. Throws
    // FlickrError::callback() when "oauth_token" is not exactly `expectedToken`, when either is
    // missing, on a refusal, and on the same cancellations as the Google listener.
    QString waitForVerifier(const QString& expectedToken, std::stop_token stop = {});

private:
    int fd_;
    QString redirectURI_;
    std::shared_ptr<LoopbackSocket> socket_;
};

} // namespace kelvarro
