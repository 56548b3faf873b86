// FlickrClient's private upload: one signed multipart POST whose body is assembled in a private
// temporary file and streamed from disk.

#include "services/FlickrClient.h"

#include "engine/Executor.h"
#include "platform/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvarro {
namespace {

constexpr qsizetype kCopyBlockSize = 1024 * 1024;

// The temporary body file: created private to the user, closed and removed on every way out.
class BodyFile {
public:
    explicit BodyFile(QString path) : path_(std::move(path))
    {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw FileSystemError(errno, QStringLiteral("Could not create ") + path_);
    }
    ~BodyFile()
    {
        closeForWriting();
        ::unlink(QFile::encodeName(path_).constData());
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    const QString& path() const { return path_; }

    void write(const char* data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, std::size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw FileSystemError(errno, QStringLiteral("Could not write ") + path_);
            data += written;
            size -= written;
        }
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    void flush()
    {
        if (::fsync(fd_) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not write ") + path_);
    }

private:
    void closeForWriting()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    QString path_;
    int fd_ = -1;
};

// Appends the file's bytes to the body, one block at a time.
void copyInto(BodyFile& body, const QString& file)
{
    const int source = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw FileSystemError(errno, QStringLiteral("Could not open ") + file);
    struct CloseSource {
        int fd;
        bool closed = false;
        ~CloseSource()
        {
            if (!closed)
                ::close(fd);
        }
    } guard{source};
    QByteArray block(kCopyBlockSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(source, block.data(), std::size_t(block.size()));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw FileSystemError(errno, QStringLiteral("Could not read ") + file);
        if (read == 0)
            break;
        body.write(block.constData(), read);
    }
    guard.closed = true;
    if (::close(source) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not close ") + file);
}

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
    return textBetween(text, QLatin1Char('<') + name + QLatin1Char('>'), QStringLiteral("</") + name + QLatin1Char('>'));
}

FlickrUploadResult FlickrClient::uploadPrivate(const QString& file, const QString& filename)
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
    BodyFile body(environment_.temporaryFolder + QStringLiteral("/flickr-upload-") +
                  uuidString(environment_.makeUuid()));
    for (const auto& [name, value] : parameters) {
        body.write("--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" +
                   value.toUtf8() + "\r\n");
    }
    body.write("--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
               headerSafeFilename(filename).toUtf8() + "\"\r\nContent-Type: " + mimeType(file).toUtf8() +
               "\r\n\r\n");
    copyInto(body, file);
    body.write("\r\n--" + boundary + "--\r\n");
    body.flush();

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.bodyFile = body.path();
    const HttpResponse response = whileReleased(lock, [&] { return environment_.http->send(request); });
    return decideUpload(response, access);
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
        const std::optional<QString> existing = textBetween(text, QStringLiteral("duplicate_photo_id=\""), QStringLiteral("\""));
        return FlickrUploadResult::duplicate(existing ? std::optional(photoPage(access, *existing)) : std::nullopt);
    }
    throw FlickrError::api(textBetween(text, QStringLiteral("msg=\""), QStringLiteral("\"")).value_or(text));
}

} // namespace kelvarro
