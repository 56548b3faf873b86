// The Photos Library requests and the YouTube upload of GooglePhotosClient.

#include "services/GooglePhotosClient.h"

#include "platform/Executor.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "services/OAuthSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace kelvarro {
namespace {

constexpr std::chrono::milliseconds kPhotosRequestGap{2150};
constexpr int kMaximumRetries = 6;
constexpr double kDefaultRetryAfterSeconds = 65;
constexpr double kMaximumBackoffSeconds = 300;
constexpr int kYouTubeTitleLength = 100;

std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000)));
}

// "Retry-After" in seconds when the whole value is a finite number; the date form does not count.
// The value arrives without the blanks around it, as HTTP defines header values. The server's
// number is held to a wait between none and an hour.
double retryAfterSeconds(const HttpResponse& response)
{
    const std::optional<QByteArray> header = response.header("Retry-After");
    if (!header)
        return kDefaultRetryAfterSeconds;
    bool ok = false;
    const double seconds = QString::fromLatin1(*header).toDouble(&ok);
    return ok ? boundedSeconds(seconds, kDefaultRetryAfterSeconds) : kDefaultRetryAfterSeconds;
}

HttpRequest jsonPost(const QString& url, const QString& accessToken, const QJsonObject& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = compactJson(body);
    return request;
}

// The first `count` user-perceived characters of `text`.
QString leadingCharacters(const QString& text, int count)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        const qsizetype next = boundaries.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

// The address of the item Google created from `uploadToken`. Only the result of this upload that
// names an item proves it: another upload's result, or one without an item, would give a receipt
// that counts toward deleting the phone's original.
QString mediaItemAddress(const QJsonValue& reply, const QString& uploadToken, const QString& filename)
{
    const GooglePhotosError noItem =
        GooglePhotosError::api(QStringLiteral("Google Photos created no media item for ") + filename);
    const QJsonArray results = reply[QStringLiteral("newMediaItemResults")].toArray();
    const auto ours = std::find_if(results.begin(), results.end(), [&](const QJsonValue& result) {
        const QJsonValue token = result[QStringLiteral("uploadToken")];
        return result.isObject() && token.isString() && token.toString() == uploadToken;
    });
    if (ours == results.end())
        throw noItem;
    const QJsonObject result = (*ours).toObject();
    // Google leaves the code out, or gives 0, for an item it created.
    const QJsonValue code = result[QStringLiteral("status")][QStringLiteral("code")];
    if (!code.isUndefined() && !(code.isDouble() && code.toDouble() == 0)) {
        if (!code.isDouble() || code.toDouble() != std::floor(code.toDouble()))
            throw noItem;
        const QJsonValue message = result[QStringLiteral("status")][QStringLiteral("message")];
        throw GooglePhotosError::api(message.isString() ? message.toString()
                                                        : QStringLiteral("Google Photos rejected the item"));
    }
    const QJsonValue item = result[QStringLiteral("mediaItem")];
    const QJsonValue id = item[QStringLiteral("id")];
    if (!item.isObject() || !id.isString() || id.toString().trimmed().isEmpty())
        throw noItem;
    const QJsonValue productUrl = item[QStringLiteral("productUrl")];
    if (productUrl.isString() && !productUrl.toString().trimmed().isEmpty())
        return productUrl.toString();
    return QStringLiteral("googlephotos://") + id.toString();
}

// The short link of the video YouTube keeps from this upload. A video it rejected, failed or
// deleted holds nothing, and a reply without an id names none.
QString youTubeVideoID(const QJsonValue& reply)
{
    const QJsonValue status = reply[QStringLiteral("status")];
    const QString uploadStatus = status[QStringLiteral("uploadStatus")].toString();
    if (uploadStatus == QLatin1String("rejected") || uploadStatus == QLatin1String("failed") ||
        uploadStatus == QLatin1String("deleted")) {
        const QJsonValue rejection = status[QStringLiteral("rejectionReason")];
        const QJsonValue failure = status[QStringLiteral("failureReason")];
        const QString reason = rejection.isString() ? rejection.toString()
                               : failure.isString() ? failure.toString()
                                                    : uploadStatus;
        throw GooglePhotosError::api(QStringLiteral("YouTube rejected the video: ") + reason);
    }
    const QJsonValue id = reply[QStringLiteral("id")];
    if (!id.isString() || id.toString().trimmed().isEmpty())
        throw GooglePhotosError::api(QStringLiteral("YouTube upload returned no video ID"));
    return id.toString();
}

} // namespace

QString GooglePhotosClient::mimeType(const QString& file)
{
    const QString extension = QFileInfo(file).suffix().toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("heic"))
        return QStringLiteral("image/heic");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (extension == QLatin1String("mp4") || extension == QLatin1String("m4v"))
        return QStringLiteral("video/mp4");
    return QStringLiteral("application/octet-stream");
}

QString GooglePhotosClient::createAlbum(const QString& title, std::stop_token stop)
{
    Lock lock(executor_);
    const QString accessToken = validAccessToken(lock, stop);
    const HttpResponse response =
        photosData(lock,
                   jsonPost(hosts_.photosLibrary + QStringLiteral("/v1/albums"), accessToken,
                            {{QStringLiteral("album"), QJsonObject{{QStringLiteral("title"), title}}}}),
                   stop);
    validate(response);
    const QJsonValue id = parseJson(response.body)[QStringLiteral("id")];
    if (!id.isString())
        throw GooglePhotosError::api(QStringLiteral("Album creation returned no ID"));
    return id.toString();
}

QString GooglePhotosClient::upload(const QString& file, const QString& filename, const QString& albumID,
                                   std::stop_token stop)
{
    Lock lock(executor_);
    const QString accessToken = validAccessToken(lock, stop);

    HttpRequest raw;
    raw.method = "POST";
    raw.url = hosts_.photosLibrary + QStringLiteral("/v1/uploads");
    raw.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()},
                   {"Content-Type", "application/octet-stream"},
                   {"X-Goog-Upload-Content-Type", mimeType(file).toUtf8()},
                   {"X-Goog-Upload-Protocol", "raw"}};
    const HttpResponse uploaded = photosUpload(lock, raw, file, stop);
    validate(uploaded);
    const QString uploadToken = QString::fromUtf8(uploaded.body);

    const QJsonObject item{
        {QStringLiteral("simpleMediaItem"),
         QJsonObject{{QStringLiteral("fileName"), filename}, {QStringLiteral("uploadToken"), uploadToken}}}};
    const HttpResponse created = photosData(
        lock,
        jsonPost(hosts_.photosLibrary + QStringLiteral("/v1/mediaItems:batchCreate"), accessToken,
                 {{QStringLiteral("albumId"), albumID}, {QStringLiteral("newMediaItems"), QJsonArray{item}}}),
        stop);
    validate(created);
    return mediaItemAddress(parseJson(created.body), uploadToken, filename);
}

HttpResponse GooglePhotosClient::photosData(Lock& lock, HttpRequest request, std::stop_token stop)
{
    request.streamedBody.clear();
    return pacedSend(lock, std::move(request), stop);
}

HttpResponse GooglePhotosClient::photosUpload(Lock& lock, HttpRequest request, const QString& file,
                                              std::stop_token stop)
{
    request.streamedBody = {HttpBodyPart::fromFile(file)};
    return pacedSend(lock, std::move(request), stop);
}

HttpResponse GooglePhotosClient::pacedSend(Lock& lock, HttpRequest request, std::stop_token stop)
{
    request.stop = stop;
    for (int attempt = 0;; ++attempt) {
        // Measured on the monotonic clock: a wall clock set back must not stretch the gap.
        if (lastPhotosRequestAt_) {
            const std::chrono::milliseconds pause =
                kPhotosRequestGap - (environment_.clock->monotonic() - *lastPhotosRequestAt_);
            if (pause.count() > 0)
                whileReleased(lock, [&] { environment_.sleeper->sleep(pause, stop); });
        }
        lastPhotosRequestAt_ = environment_.clock->monotonic();
        HttpResponse response = send(lock, request);
        if (response.status != 429)
            return response;
        if (attempt == kMaximumRetries)
            throw GooglePhotosError::rateLimited();
        const double backoff = std::min(5.0 * std::pow(2.0, attempt + 1), kMaximumBackoffSeconds);
        const double wait = std::max(retryAfterSeconds(response), backoff);
        whileReleased(lock, [&] { environment_.sleeper->sleep(milliseconds(wait), stop); });
    }
}

QString GooglePhotosClient::uploadToYouTube(const QString& file, const QString& title, std::stop_token stop)
{
    Lock lock(executor_);
    const QString accessToken = validYouTubeAccessToken(lock, stop);
    const QByteArray mediaType = mimeType(file).toUtf8();

    const QJsonObject metadata{
        {QStringLiteral("snippet"),
         QJsonObject{{QStringLiteral("title"), leadingCharacters(title, kYouTubeTitleLength)},
                     {QStringLiteral("description"), QStringLiteral("Uploaded by Quorvel Kelvarro")},
                     {QStringLiteral("categoryId"), QStringLiteral("22")}}},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("privacyStatus"), QStringLiteral("private")},
                                               {QStringLiteral("selfDeclaredMadeForKids"), false}}},
    };
    HttpRequest open = jsonPost(hosts_.youtube + QStringLiteral("/upload/youtube/v3/videos?") +
                                    QString::fromLatin1(encodeQuery({
                                        {QStringLiteral("uploadType"), QStringLiteral("resumable")},
                                        {QStringLiteral("part"), QStringLiteral("snippet,status")},
                                        {QStringLiteral("notifySubscribers"), QStringLiteral("false")},
                                    })),
                                accessToken, metadata);
    open.headers.append({"X-Upload-Content-Type", mediaType});
    open.stop = stop;
    const HttpResponse opened = send(lock, open);
    validate(opened);

    const std::optional<QByteArray> location = opened.header("Location");
    const QUrl uploadURL = location ? QUrl(QString::fromUtf8(*location), QUrl::StrictMode) : QUrl();
    if (!uploadURL.isValid() || uploadURL.isRelative())
        throw GooglePhotosError::api(QStringLiteral("YouTube did not provide a resumable upload URL"));

    // The upload address itself names the upload: no Authorization goes with the video.
    HttpRequest put;
    put.method = "PUT";
    put.url = uploadURL.toString(QUrl::FullyEncoded);
    put.headers = {{"Content-Type", mediaType}};
    put.streamedBody = {HttpBodyPart::fromFile(file)};
    put.stop = stop;
    const HttpResponse sent = send(lock, put);
    validate(sent);
    return hosts_.youtubeShortLink + QLatin1Char('/') + youTubeVideoID(parseJson(sent.body));
}

} // namespace kelvarro
