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
// carries this sign-in's redirect, answers each request it reads with a page that says whether the
// sign-in completed, and hands back "code" and "state". It hears only the user's own browser: a
// connection from a socket of another user (looked up in the kernel's socket table) is closed
// unanswered, and a callback with another state is told the sign-in did not complete; neither
// ends the wait. Releasing the last reference closes the socket and ends a pending wait.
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

    // Blocks until a request of the user's carries `expectedState` and returns (code, state); only
    // a code beside it and no error gets the page that says Kelvarro is authorized. Requests
    // without our state (a browser's icon, a forged or stale callback), connections that send
    // nothing and connections of other users do not end the wait. Throws
    // GooglePhotosError::callback() when the redirect is a refusal or lacks the code, and when
    // `stop` is triggered or the listener is released meanwhile.
    std::pair<QString, QString> waitForCode(const QString& expectedState, std::stop_token stop = {});

private:
    int socketFD_;
    QString redirectURI_;
    std::shared_ptr<LoopbackSocket> socket_;
};

// The same listener for the Flickr OAuth 1.0a redirect: it hands back "oauth_verifier" once
// "oauth_token" matches the request token, which stands for the state.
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

    // Blocks until a request of the user's names `expectedToken` (as "oauth_token", or "denied" for
    // a refusal) and returns its verifier; other requests and connections are handled as by the
    // Google listener. Throws FlickrError::callback() when the verifier is missing, on a refusal,
    // and on the same cancellations as the Google listener.
    QString waitForVerifier(const QString& expectedToken, std::stop_token stop = {});

private:
    int fd_;
    QString redirectURI_;
    std::shared_ptr<LoopbackSocket> socket_;
};

} // namespace kelvarro
