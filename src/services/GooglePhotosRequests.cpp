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
#include <variant>

namespace kelvarro {
namespace {

constexpr std::chrono::milliseconds kPhotosRequestGap{2150};
constexpr int kMaximumRetries = 6;
constexpr double kDefaultRetryAfterSeconds = 65;
constexpr double kMaximumBackoffSeconds = 300;
constexpr int kYouTubeTitleLength = 100;
const QString kPhotosService = QStringLiteral("Google Photos");
const QString kYouTubeService = QStringLiteral("YouTube");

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

// An upload session's address as it is sent to: absolute, http or https, with a host.
std::optional<QString> sessionAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// How many bytes of the file an unfinished session holds, from its "Range: bytes=0-<last>"; none
// without the header.
qint64 receivedBytes(const HttpResponse& reply, qint64 size)
{
    const std::optional<QByteArray> range = reply.header("Range");
    if (!range)
        return 0;
    bool ok = false;
    const qint64 last = range->startsWith("bytes=0-") ? range->mid(8).toLongLong(&ok) : -1;
    // All of it held and still no video, or a range of another file: nothing to resume from.
    if (!ok || last < 0 || last + 1 >= size)
        throw GooglePhotosError::api(QStringLiteral("YouTube did not say what the upload holds"));
    return last + 1;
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
                                   const OriginalContent& original, std::stop_token stop)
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
    const auto sent = std::make_shared<SentDigest>();
    const HttpResponse uploaded = photosUpload(lock, raw, file, sent, stop);
    validate(uploaded);
    // Compared before the item is made: Google keeps no item of bytes that are not the original's.
    if (!sent->matches(original))
        throw ChangedArchiveCopyError(file, kPhotosService);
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
                                              const std::shared_ptr<SentDigest>& digest, std::stop_token stop)
{
    request.streamedBody = {HttpBodyPart::fromFile(file, digest)};
    return pacedSend(lock, std::move(request), stop);
}

HttpResponse GooglePhotosClient::pacedSend(Lock& lock, HttpRequest request, std::stop_token stop)
{
    request.stop = stop;
    request.service = kPhotosService;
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

QString GooglePhotosClient::uploadToYouTube(const QString& file, const QString& title, const OriginalContent& original,
                                            const YouTubeUploadSession& session, std::stop_token stop)
{
    Lock lock(executor_);
    try {
        return youTubeUpload(lock, file, title, original, session, stop);
    } catch (const GooglePhotosError& error) {
        if (error.isYouTube())
            throw;
        throw error.forYouTube();
    }
}

QString GooglePhotosClient::youTubeUpload(Lock& lock, const QString& file, const QString& title,
                                          const OriginalContent& original, const YouTubeUploadSession& session,
                                          std::stop_token stop)
{
    // A copy of another size holds other bytes: nothing of it is sent.
    if (const QFileInfo info(file); info.exists() && info.size() != original.byteSize)
        throw ChangedArchiveCopyError(file, kYouTubeService);

    if (session.address) {
        const SessionState state = askSession(lock, *session.address, original.byteSize, stop);
        if (const auto* video = std::get_if<QJsonValue>(&state)) {
            if (session.completed)
                session.completed();
            const QString link = hosts_.youtubeShortLink + QLatin1Char('/') + youTubeVideoID(*video);
            // The bytes went out in an earlier attempt, whose count was lost with its reply: the
            // file is read now to tell whether they were the original's.
            SentDigest earlier;
            whileReleased(lock, [&] { digestFileStart(earlier, file, original.byteSize); });
            if (!earlier.matches(original))
                throw ChangedArchiveCopyError(file, kYouTubeService, link);
            return link;
        }
        if (const auto* offset = std::get_if<qint64>(&state))
            return sendVideo(lock, file, original, *session.address, *offset, session, stop);
    }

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
    open.service = kYouTubeService;
    const HttpResponse opened = send(lock, open);
    validate(opened);

    const std::optional<QByteArray> location = opened.header("Location");
    const std::optional<QString> address = location ? sessionAddress(QString::fromUtf8(*location)) : std::nullopt;
    if (!address)
        throw GooglePhotosError::api(QStringLiteral("YouTube did not provide a resumable upload URL"));
    if (session.opened)
        session.opened(*address);
    return sendVideo(lock, file, original, *address, 0, session, stop);
}

// Sends the file from `offset` on to the session at `address` and returns the short link of the
// video YouTube made. Bytes before `offset` went out in an earlier attempt; they are read here
// only to be counted.
QString GooglePhotosClient::sendVideo(Lock& lock, const QString& file, const OriginalContent& original,
                                      const QString& address, qint64 offset, const YouTubeUploadSession& session,
                                      std::stop_token stop)
{
    const auto sent = std::make_shared<SentDigest>();
    if (offset > 0)
        whileReleased(lock, [&] { digestFileStart(*sent, file, offset); });
    // The upload address itself names the upload: no Authorization goes with the video.
    HttpRequest put;
    put.method = "PUT";
    put.url = address;
    put.headers = {{"Content-Type", mimeType(file).toUtf8()}};
    if (offset > 0) {
        put.headers.append({"Content-Range", QByteArray("bytes ") + QByteArray::number(offset) + '-' +
                                                 QByteArray::number(original.byteSize - 1) + '/' +
                                                 QByteArray::number(original.byteSize)});
    }
    put.streamedBody = {HttpBodyPart::fromFile(file, sent, offset)};
    put.stop = stop;
    put.service = kYouTubeService;
    const HttpResponse reply = send(lock, put);
    validate(reply);
    if (session.completed)
        session.completed();
    const QString link = hosts_.youtubeShortLink + QLatin1Char('/') + youTubeVideoID(parseJson(reply.body));
    if (!sent->matches(original))
        throw ChangedArchiveCopyError(file, kYouTubeService, link);
    return link;
}

GooglePhotosClient::SessionState GooglePhotosClient::askSession(Lock& lock, const QString& address, qint64 size,
                                                                std::stop_token stop)
{
    const std::optional<QString> url = sessionAddress(address);
    if (!url)
        return {};
    HttpRequest status;
    status.method = "PUT";
    status.url = *url;
    status.headers = {{"Content-Range", "bytes */" + QByteArray::number(size)}};
    status.stop = stop;
    status.service = kYouTubeService;
    const HttpResponse reply = send(lock, status);
    if (reply.status == 200 || reply.status == 201)
        return parseJson(reply.body);
    // Gone after about a week, or never known: only then is the file uploaded anew.
    if (reply.status == 404 || reply.status == 410)
        return {};
    if (reply.status == 308)
        return {receivedBytes(reply, size)};
    validate(reply);
    throw GooglePhotosError::api(QStringLiteral("YouTube did not say what the upload holds"));
}

} // namespace kelvarro
