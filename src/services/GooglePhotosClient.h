#pragma once

#include "services/GooglePhotosError.h"
#include "services/HttpClient.h"
#include "services/SentContent.h"
#include "services/ServiceClientEnvironment.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace kelvarro {

// The user's Google desktop OAuth client file. Only "installed" is read; other keys are ignored.
struct GoogleOAuthCredentials {
    struct Installed {
        QString client_id;
        std::optional<QString> client_secret;
        QString auth_uri;
        QString token_uri;
    };
    Installed installed;

    // Throws JsonDecodeError for anything but an object with a complete "installed".
    static GoogleOAuthCredentials decode(const QByteArray& data);
    // Throws GooglePhotosError::insecureAddress naming "auth_uri" or "token_uri" when that
    // address is an http one (the loopback aside).
    void requireSecureEndpoints() const;
};

// One OAuth grant. Stored as JSON: "accessToken", "refreshToken" (left out when absent) and
// "expiresAt" in seconds since 1 January 2001.
struct GoogleToken {
    QString accessToken;
    std::optional<QString> refreshToken;
    QDateTime expiresAt;

    QByteArray encoded() const;
    // None for anything that is not a complete token.
    static std::optional<GoogleToken> decode(const QByteArray& data);
};

// Where the Photos Library API, the YouTube upload API and YouTube's short links live: scheme,
// host and optional port, no path. The OAuth endpoints come from the client file.
struct GooglePhotosHosts {
    QString photosLibrary = QStringLiteral("https://photoslibrary.googleapis.com");
    QString youtube = QStringLiteral("https://www.googleapis.com");
    QString youtubeShortLink = QStringLiteral("https://youtu.be");

    // Every host replaced by `base` (for a provider stand-in).
    static GooglePhotosHosts allAt(const QString& base);
};

// The resumable session of one file's YouTube upload, which the caller keeps with the file from
// the moment it is opened until its upload completes: a reply lost after YouTube made the video
// is then asked for instead of uploading the file again.
struct YouTubeUploadSession {
    // The session an earlier attempt opened for this file; asked first.
    std::optional<QString> address;
    // Called with each new session's address before any byte of the file goes to it.
    std::function<void(const QString& address)> opened;
    // Called once the session's upload completed, whatever YouTube made of it: it is not asked
    // again.
    std::function<void()> completed;
};

// Everything the system says to Google: the user's own desktop client, two separate grants
// (append-only Photos access and YouTube uploads) authorized in the browser with PKCE, their
// refresh shortly before expiry, album creation and uploads to Google Photos, and private YouTube
// uploads. The client file and both tokens live in the credential vault.
//
// One operation computes at a time: an operation holds the client's executor while it works and
// releases it while it waits (the network, the browser redirect, a pacing pause), so an upload
// may run while an authorization waits for its redirect. Operations are blocking calls made on a
// worker thread; `stop` cancels the redirect wait, the pauses and the requests in flight.
class GooglePhotosClient {
public:
    using Hosts = GooglePhotosHosts;

    static constexpr const char* clientIDSuffix = ".apps.googleusercontent.com";
    static constexpr const char* photosScope = "https://www.googleapis.com/auth/photoslibrary.appendonly";
    static constexpr const char* youtubeScope = "https://www.googleapis.com/auth/youtube.upload";

    static constexpr const char* credentialsKey = "google.oauth.credentials";
    static constexpr const char* tokenKey = "google.oauth.token";
    static constexpr const char* youtubeTokenKey = "youtube.oauth.token";

    // Reads nothing from the vault yet.
    explicit GooglePhotosClient(ServiceClientEnvironment environment = {}, Hosts hosts = {});
    GooglePhotosClient(const GooglePhotosClient&) = delete;
    GooglePhotosClient& operator=(const GooglePhotosClient&) = delete;

    // A client file, a Photos grant, a YouTube grant is held or stored.
    bool isConfigured();
    bool isAuthorized();
    bool isYouTubeAuthorized();

    // Imports the selected client file and authorizes the Photos grant in the browser. Throws
    // JsonDecodeError for a file that is not a client file, GooglePhotosError, HttpTransportError,
    // CancellationError when `stop` ends the code exchange.
    void importAndAuthorize(const QByteArray& data, std::stop_token stop = {});
    // Authorizes the YouTube grant with the client file imported before.
    void authorizeYouTube(std::stop_token stop = {});

    // Uploads a video as private to the user's channel; returns its short link. The session of an
    // earlier attempt is asked first: the video it names is taken, an upload it holds part of is
    // resumed, and only an expired one is replaced by a new upload. Throws GooglePhotosError
    // (naming YouTube) when YouTube names no video or rejected, failed or deleted it, and
    // ChangedArchiveCopyError when the file's bytes YouTube holds are not `original`'s.
    QString uploadToYouTube(const QString& file, const QString& title, const OriginalContent& original,
                            const YouTubeUploadSession& session, std::stop_token stop = {});

    // Creates an album; returns its id.
    QString createAlbum(const QString& title, std::stop_token stop = {});
    // Uploads one file into an album; returns the address of the media item Google's result for
    // this upload names ("productUrl", or "googlephotos://" + its id). The file is streamed from
    // disk and hashed as it is sent: bytes that are not `original`'s make no item
    // (ChangedArchiveCopyError). Throws GooglePhotosError when no result of this upload names an
    // item, and CancellationError when stopped during a pause or a request.
    QString upload(const QString& file, const QString& filename, const QString& albumID,
                   const OriginalContent& original, std::stop_token stop = {});

    // Throws unless `response` is an HTTP success: serviceDisabled or api from Google's reply.
    static void validate(const HttpResponse& response);
    // The media type announced for a file, by its lower-cased extension.
    static QString mimeType(const QString& file);

private:
    using Form = QList<QPair<QString, QString>>;
    using Lock = std::unique_lock<std::mutex>;

    QString validAccessToken(Lock& lock, std::stop_token stop);
    QString validYouTubeAccessToken(Lock& lock, std::stop_token stop);
    QString validToken(Lock& lock, std::optional<GoogleToken>& token, const char* key, std::stop_token stop);
    void loadStoredStateIfNeeded();
    GoogleToken authorize(Lock& lock, const GoogleOAuthCredentials& client, const QString& scope, std::stop_token stop);
    GoogleToken tokenRequest(Lock& lock, const Form& form, const QString& endpoint,
                             const std::optional<QString>& priorRefresh, std::stop_token stop);
    void saveToken();
    void saveYouTubeToken();
    HttpResponse photosData(Lock& lock, HttpRequest request, std::stop_token stop);
    HttpResponse photosUpload(Lock& lock, HttpRequest request, const QString& file,
                              const std::shared_ptr<SentDigest>& digest, std::stop_token stop);
    // What a YouTube upload session holds: nothing known (expired), the reply naming the video it
    // made, or how many bytes of the file it received.
    using SessionState = std::variant<std::monostate, QJsonValue, qint64>;
    SessionState askSession(Lock& lock, const QString& address, qint64 size, std::stop_token stop);
    QString youTubeUpload(Lock& lock, const QString& file, const QString& title, const OriginalContent& original,
                          const YouTubeUploadSession& session, std::stop_token stop);
    QString sendVideo(Lock& lock, const QString& file, const OriginalContent& original, const QString& address,
                      qint64 offset, const YouTubeUploadSession& session, std::stop_token stop);
    HttpResponse pacedSend(Lock& lock, HttpRequest request, std::stop_token stop);
    HttpResponse send(Lock& lock, const HttpRequest& request);

    ServiceClientEnvironment environment_;
    Hosts hosts_;
    std::mutex executor_;

    std::optional<GoogleOAuthCredentials> credentials_;
    std::optional<GoogleToken> token_;
    std::optional<GoogleToken> youtubeToken_;
    // When the latest Photos Library request started, on the clock's monotonic scale; none
    // before the first.
    std::optional<std::chrono::milliseconds> lastPhotosRequestAt_;
};

} // namespace kelvarro
