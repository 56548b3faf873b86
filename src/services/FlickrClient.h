#pragma once

#include "services/FlickrError.h"
#include "services/SentContent.h"
#include "services/ServiceClientEnvironment.h"
#include "storage/HeldAccounts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kelvarro {

// The user's own Flickr API key and secret, without surrounding white space. Stored as JSON with
// the keys "key" and "secret".
struct FlickrCredentials {
    QString key;
    QString secret;

    QByteArray encoded() const;
    static std::optional<FlickrCredentials> decode(const QByteArray& data);
};

// The OAuth access of the authorized account. Stored as JSON with the keys "token", "secret",
// "username", "userID" and "accountSince" (the last three left out when absent).
struct FlickrAccess {
    QString token;
    QString secret;
    std::optional<QString> username;
    std::optional<QString> userID;
    // When this user became the account Kelvarro holds (seconds since 2001 when stored): a receipt
    // that names no user counts only from then on. None for an access stored before it was kept.
    std::optional<QDateTime> accountSince;

    QByteArray encoded() const;
    static std::optional<FlickrAccess> decode(const QByteArray& data);
};

// Request parameters by name; kept sorted by name (every use sorts them anyway).
using FlickrParameters = std::map<QString, QString>;

// The outcome of one private upload.
struct FlickrUploadResult {
    enum class Kind { uploaded, duplicate };

    Kind kind = Kind::uploaded;
    // uploaded: the new item's photo page. duplicate: the page of the item Flickr already holds,
    // or none when the reply does not name it.
    std::optional<QString> photoPage;

    static FlickrUploadResult uploaded(QString photoPage) { return {Kind::uploaded, std::move(photoPage)}; }
    static FlickrUploadResult duplicate(std::optional<QString> photoPage)
    {
        return {Kind::duplicate, std::move(photoPage)};
    }
    bool operator==(const FlickrUploadResult&) const = default;
};

// Flickr's web host (OAuth endpoints and photo pages) and upload host: scheme, host and optional
// port, no path. The signature covers the full address, so signing and sending use the same text.
struct FlickrHosts {
    QString web = QStringLiteral("https://www.flickr.com");
    QString upload = QStringLiteral("https://up.flickr.com");

    // Both hosts replaced by `base` (for a provider stand-in).
    static FlickrHosts allAt(const QString& base);
};

// Everything the system says to Flickr: the user's API key and secret, the three-legged OAuth
// 1.0a authorization in the browser, HMAC-SHA1 signing of every request, and private uploads.
// The key, secret and access live in the credential vault. Every request is sent once: no pacing,
// no retry.
//
// One operation computes at a time; an operation releases the client's executor while it waits
// (the network, the browser redirect), so an upload may run while an authorization waits.
class FlickrClient {
public:
    using Hosts = FlickrHosts;

    static constexpr const char* credentialsKey = "flickr.credentials";
    static constexpr const char* accessKey = HeldAccounts::flickrAccessKey;

    // Reads nothing from the vault yet.
    explicit FlickrClient(ServiceClientEnvironment environment = {}, Hosts hosts = {});
    FlickrClient(const FlickrClient&) = delete;
    FlickrClient& operator=(const FlickrClient&) = delete;

    // Both credentials and access are held in memory.
    bool isAuthorized();

    // Uploads one file as a private, hidden, safe item with duplicate detection; `filename` is the
    // name given to Flickr. The file is streamed from where it lies and hashed as it is sent.
    // Throws FlickrError, ChangedArchiveCopyError when the bytes sent are not `original`'s (naming
    // the item Flickr made of them), FileSystemError, HttpTransportError, CancellationError when
    // `stop` ends the request.
    FlickrUploadResult uploadPrivate(const QString& file, const QString& filename, const OriginalContent& original,
                                     std::stop_token stop = {});

    // Stores the key and secret as typed (trimmed) and authorizes the account in the browser.
    // Throws FlickrError, HttpTransportError, CancellationError when `stop` ends a token request.
    void configureAndAuthorize(const QString& key, const QString& secret, std::stop_token stop = {});

    // The six OAuth protocol parameters, with a new nonce and the current time; "oauth_token" only
    // with a token.
    FlickrParameters oauthParameters(const QString& key, const std::optional<QString>& token) const;

    // The HMAC-SHA1 signature of RFC 5849 over `method`, the endpoint address (no query) and
    // `parameters`, in Base64.
    static QString signature(const QString& method, const QString& url, const FlickrParameters& parameters,
                             const QString& consumerSecret, const std::optional<QString>& tokenSecret);
    // The signature base text: `method`, the encoded address and the encoded, sorted parameters.
    // Takes a list because OAuth allows a name twice; Flickr's requests never repeat one.
    static QString signatureBase(const QString& method, const QString& url,
                                 const QList<QPair<QString, QString>>& parameters);

    // The name=value pairs of a form reply, percent-decoded; parts without a name or a value are
    // dropped; of a name given twice the first value counts.
    static FlickrParameters formValues(const QString& text);

    // The media type sent for a file, by its lower-cased extension.
    static QString mimeType(const QString& file);

    // The text between the first "<name>" and the first "</name>" after it, unchanged.
    static std::optional<QString> xmlValue(const QString& name, const QString& text);

    // The photo page of a photo of the authorized account.
    QString photoPage(const FlickrAccess& access, const QString& photoID) const;

    // The vault the client keeps its key, secret and access in: the account it holds is the one
    // Flickr receipts count in.
    KelvarroCredentialVault& vault() const { return *environment_.vault; }

private:
    using Lock = std::unique_lock<std::mutex>;

    void loadStoredStateIfNeeded();
    QString signedGET(Lock& lock, const QString& url, FlickrParameters parameters, const QString& consumerSecret,
                      const std::optional<QString>& tokenSecret, std::stop_token stop);
    FlickrUploadResult decideUpload(const HttpResponse& response, const FlickrAccess& access) const;

    ServiceClientEnvironment environment_;
    Hosts hosts_;
    std::mutex executor_;

    std::optional<FlickrCredentials> credentials_;
    std::optional<FlickrAccess> access_;
};

} // namespace kelvarro
