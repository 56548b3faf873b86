#pragma once

// Stand-ins for Google (OAuth, Photos Library, YouTube upload) and Flickr (OAuth 1.0a, upload) on
// one HTTP server at 127.0.0.1, for tests that drive the real clients over real sockets.
//
//   FakeProviders providers;
//   PlayingBrowser browser;                       // fetches the authorization page like a user
//   GooglePhotosClient google(environment, GooglePhotosHosts::allAt(providers.baseURL()));
//   google.importAndAuthorize(providers.googleClientFile());
//
// Google: the client file names GET /o/oauth2/auth, which approves at once and redirects (302) to
// its redirect_uri with a new code and the state it was given, and POST /token, which checks the
// form itself: the code it issued, the same redirect_uri, the client id, the client secret when the
// file has one (and its absence otherwise), and that the SHA-256 of code_verifier matches the
// challenge of that code. It answers new access tokens ("access-1", ...) with refresh tokens
// ("refresh-1", ...), and to a refresh a new access token without a refresh token, as Google does.
// The Photos Library endpoints (/v1/albums, /v1/uploads, /v1/mediaItems:batchCreate) and the
// YouTube upload (POST then PUT /upload/youtube/v3/videos) answer like the real services once the
// bearer token is one the fake issued or was told to accept; the PUT must carry none. A YouTube
// upload session keeps what it received: "Content-Range: bytes */N" asks it (200 with the video it
// made, or 308 with the Range it holds), "bytes a-b/N" resumes it, and an unknown one answers 404.
//
// Flickr: /services/oauth/request_token, /services/oauth/authorize (302 back to the callback),
// /services/oauth/access_token and /services/upload/ recompute every signature with their own code
// and the consumer secret, request-token secret or access secret, and refuse a wrong one with 401.
// The upload answers <photoid>.
//
// Faults: enqueueReply() makes the next requests to a path (without query) answer the given replies
// in turn, after being recorded and instead of the normal handling. loseReply() lets the next
// request to a path and method be handled as usual, what it made staying made, and then answers
// it otherwise. A reply's body may be made while it is sent (`generatedSize`), so a test never
// holds a huge one. stall() makes requests to a
// path (and method) wait unanswered once their body arrived and they were recorded, as a server that never
// replies, until releaseStalled() lets them go on. Requests: every request is recorded in arrival
// order with its body, a multipart one taken apart by the HTTP server.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvarro::testing {

struct FakeReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the body is an HTML error page of this many bytes, written as it is sent.
    qint64 generatedSize = 0;
};

// One part of a multipart/form-data body.
struct FakePart {
    QString name;
    std::optional<QString> filename;
    QByteArray contentType;
    QByteArray content;
};

struct FakeRequest {
    QByteArray method;
    QString path;                         // without the query
    QList<QPair<QString, QString>> query; // in order, percent-decoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // empty for a multipart body, which arrives as `parts`
    QList<FakePart> parts;

    std::optional<QString> queryValue(const QString& name) const;
    std::optional<QByteArray> header(const QByteArray& name) const; // case-insensitive
    // The fields of an application/x-www-form-urlencoded body, in order.
    QList<QPair<QString, QString>> form() const;
};

class FakeProviders {
public:
    static inline const QString googleClientID = QStringLiteral("123-fake.apps.googleusercontent.com");
    static inline const QString googleClientSecret = QStringLiteral("fake-google-secret");
    static inline const QString flickrKey = QStringLiteral("fake-flickr-key");
    static inline const QString flickrSecret = QStringLiteral("fake-flickr-secret");
    static inline const QString flickrUserID = QStringLiteral("12345678@N00");

    FakeProviders();
    ~FakeProviders();
    FakeProviders(const FakeProviders&) = delete;
    FakeProviders& operator=(const FakeProviders&) = delete;

    // "http://127.0.0.1:PORT"
    QString baseURL() const;

    // A desktop client file whose endpoints are this server's.
    QByteArray googleClientFile(bool withSecret = true) const;

    // Google: the state the authorization endpoint sends back instead of the one it got.
    void setAuthorizationState(std::optional<QString> state);
    // Google: a bearer token the API endpoints accept besides the ones issued.
    void acceptAccessToken(const QString& token);
    // Google: a refresh token the token endpoint accepts besides the ones issued.
    void acceptRefreshToken(const QString& token);
    // Flickr: the user facts of the access-token reply; none leaves the field out.
    void setFlickrUser(std::optional<QString> userID, std::optional<QString> username);

    void enqueueReply(const QString& path, FakeReply reply);
    // The next request to `path` with `method` is handled as usual, then answered `instead`; with
    // none, the real reply's headers and the first half of its body go out, then the connection
    // closes.
    void loseReply(const QString& path, const QByteArray& method, std::optional<FakeReply> instead = std::nullopt);
    // The next YouTube PUT that sends bytes keeps only the first `bytes` of them and answers 503, as
    // an upload whose connection broke midway.
    void breakNextYouTubeSend(qint64 bytes);
    // How many bytes of generated bodies the fake wrote to its connections.
    qint64 generatedBytesSent() const;
    // `method` empty: every method.
    void stall(const QString& path, const QByteArray& method = {});
    void releaseStalled();

    QList<FakeRequest> requests() const;
    QList<FakeRequest> requests(const QString& path) const;

    // The bytes every Photos raw upload, YouTube PUT and Flickr photo part carried, in order.
    QList<QByteArray> uploadedFiles() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kelvarro::testing
