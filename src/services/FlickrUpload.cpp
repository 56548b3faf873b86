// FlickrClient's private upload: one signed multipart POST whose file part is streamed from the
// archived file itself.

#include "services/FlickrClient.h"

#include "platform/Executor.h"

#include <QFileInfo>

namespace kelvarro {
namespace {

// The file name as it may stand in the part's header: a quote or a control character (a line
// break above all) from a phone-supplied name could end the header or add one.
QString headerSafeFilename(QString filename)
{
    for (QChar& c : filename) {
        if (c == QLatin1Char('"') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return filename;
}

// The text after the first `open` up to the first `close` after it, unchanged.
std::optional<QString> textBetween(const QString& text, const QString& open, const QString& close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + open.size();
    const qsizetype end = text.indexOf(close, valueStart);
    if (end < 0)
        return std::nullopt;
    return text.mid(valueStart, end - valueStart);
}

} // namespace

QString FlickrClient::mimeType(const QString& file)
{
    const QString extension = QFileInfo(file).suffix().toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    if (extension == QLatin1String("heic"))
        return QStringLiteral("image/heic");
    if (extension == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (extension == QLatin1String("m4v"))
        return QStringLiteral("video/x-m4v");
    return QStringLiteral("video/mp4");
}

std::optional<QString> FlickrClient::xmlValue(const QString& name, const QString& text)
{
    return textBetween(text, QLatin1Char('<') + name + QLatin1Char('>'),
                       QStringLiteral("</") + name + QLatin1Char('>'));
}

FlickrUploadResult FlickrClient::uploadPrivate(const QString& file, const QString& filename,
                                               const OriginalContent& original, std::stop_token stop)
{
    Lock lock(executor_);
    loadStoredStateIfNeeded();
    if (!credentials_ || !access_)
        throw FlickrError::notAuthorized();
    const FlickrCredentials credentials = *credentials_;
    const FlickrAccess access = *access_;
    const QString endpoint = hosts_.upload + QStringLiteral("/services/upload/");

    FlickrParameters parameters = oauthParameters(credentials.key, access.token);
    parameters.insert({
        {QStringLiteral("title"), QFileInfo(file).completeBaseName()},
        {QStringLiteral("is_public"), QStringLiteral("0")},
        {QStringLiteral("is_friend"), QStringLiteral("0")},
        {QStringLiteral("is_family"), QStringLiteral("0")},
        {QStringLiteral("hidden"), QStringLiteral("2")},
        {QStringLiteral("safety_level"), QStringLiteral("1")},
        {QStringLiteral("dedup_check"), QStringLiteral("1")},
    });
    parameters.emplace(QStringLiteral("oauth_signature"),
                       signature(QStringLiteral("POST"), endpoint, parameters, credentials.secret, access.secret));

    const QByteArray boundary = "Kelvarro-" + uuidString(environment_.makeUuid()).toLatin1();
    QByteArray head;
    for (const auto& [name, value] : parameters) {
        head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" +
                value.toUtf8() + "\r\n";
    }
    head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
            headerSafeFilename(filename).toUtf8() + "\"\r\nContent-Type: " + mimeType(file).toUtf8() + "\r\n\r\n";

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    // The file goes out as it lies in the archive: a video of a gigabyte is never copied.
    const auto sent = std::make_shared<SentDigest>();
    request.streamedBody = {HttpBodyPart::inMemory(head), HttpBodyPart::fromFile(file, sent),
                            HttpBodyPart::inMemory("\r\n--" + boundary + "--\r\n")};
    request.stop = stop;
    request.service = QStringLiteral("Flickr");
    const HttpResponse response = whileReleased(lock, [&] { return environment_.http->send(request); });
    const FlickrUploadResult result = decideUpload(response, access);
    if (!sent->matches(original)) {
        // Flickr may have made an item of the bytes sent; a duplicate names one made before.
        const bool made = result.kind == FlickrUploadResult::Kind::uploaded;
        throw ChangedArchiveCopyError(file, QStringLiteral("Flickr"), made ? result.photoPage : std::nullopt);
    }
    return result;
}

FlickrUploadResult FlickrClient::decideUpload(const HttpResponse& response, const FlickrAccess& access) const
{
    const QString text = QString::fromUtf8(response.body);
    if (response.status == 413)
        throw FlickrError::entityTooLarge();
    if (!response.isSuccess())
        throw FlickrError::api(text);
    if (const std::optional<QString> photoID = xmlValue(QStringLiteral("photoid"), text)) {
        // Without an id nothing shows that Flickr keeps the file: no receipt, so the next run tries again.
        if (photoID->trimmed().isEmpty())
            throw FlickrError::api(QStringLiteral("Flickr did not return a photo id"));
        return FlickrUploadResult::uploaded(photoPage(access, *photoID));
    }
    if (text.contains(QStringLiteral("code=\"9\""))) {
        const std::optional<QString> existing =
            textBetween(text, QStringLiteral("duplicate_photo_id=\""), QStringLiteral("\""));
        // An empty id names no item: the duplicate then counts as one whose page Flickr did not name.
        const bool named = existing && !existing->trimmed().isEmpty();
        return FlickrUploadResult::duplicate(named ? std::optional(photoPage(access, *existing)) : std::nullopt);
    }
    throw FlickrError::api(textBetween(text, QStringLiteral("msg=\""), QStringLiteral("\"")).value_or(text));
}

} // namespace kelvarro
