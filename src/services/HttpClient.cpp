/*
 * Performs one blocking HTTP request through libcurl and returns the reply. The send method turns
 * the request into a Transfer, configures a fresh curl handle with that Transfer's address as
 * context, and lets curl_easy_perform drive the callbacks that supply the body, collect the reply
 * and poll for a stop. The callbacks run under C code, so they don't throw: they note the reason
 * in the Transfer and return a value that ends the transfer. Afterwards send turns those notes
 * into exceptions, most specific first. An HTTP error status isn't an exception; it comes back as
 * an ordinary response.
 */
#include "services/HttpClient.h"

#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/Shutdown.h"
#include "services/SentContent.h"

#include <curl/curl.h>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace kelvarro {
namespace {

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const QByteArray& line)
    {
        // A failed append returns null and leaves the old list intact, so the result is held
        // apart: assigning it straight to list would lose the nodes the destructor has to free.
        curl_slist* grown = curl_slist_append(list, line.constData());
        if (!grown)
            throw HttpTransportError(QStringLiteral("The HTTP request could not be built."));
        list = grown;
    }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One part of the body as it is sent: bytes of the request, or an open file of a known size.
struct BodySource {
    // Borrowed from the HttpRequest, which must stay unchanged until send returns; null for a file
    // part.
    const QByteArray* bytes = nullptr;
    std::unique_ptr<std::FILE, FileClose> file;
    QString path;
    qint64 size = 0;
    qint64 sent = 0;
    SentDigest* digest = nullptr;
};

// The body, from memory or streamed from files, and the response as it arrives.
struct Transfer {
    std::vector<BodySource> body;
    std::size_t current = 0;
    std::optional<FileSystemError> readError;
    std::stop_token stop;
    bool stopped = false;
    bool replyTooLarge = false;

    HttpResponse response;
};

// Opens the file and fixes the size that will be announced: a 1000-byte file with offset 400 gives
// 600 bytes, and offset 1000 is allowed and gives an empty part.
BodySource openFile(const HttpBodyPart& part)
{
    BodySource source;
    source.path = part.file;
    source.file.reset(std::fopen(QFile::encodeName(part.file).constData(), "rb"));
    if (!source.file)
        throw FileSystemError(errno, QStringLiteral("Could not open ") + part.file);
    // Asks the open descriptor rather than the path, so the size belongs to the very file that
    // will be read even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(::fileno(source.file.get()), &info) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not read ") + part.file);
    if (part.fileOffset < 0 || part.fileOffset > qint64(info.st_size) ||
        ::fseeko(source.file.get(), off_t(part.fileOffset), SEEK_SET) != 0)
        throw FileSystemError(EINVAL, QStringLiteral("Could not read ") + part.file);
    source.size = qint64(info.st_size) - part.fileOffset;
    source.digest = part.digest.get();
    // Without the restart, sending the same part a second time would add to the digest of the
    // first attempt.
    if (source.digest)
        source.digest->restart();
    return source;
}

// Fills libcurl's buffer across part boundaries. With parts of 10 and 100 bytes and room for 64,
// the first call delivers 10 + 54, the second 46, and a further one returns 0, which marks the end
// of the body. An empty part wants 0 bytes, so it is passed over in the same loop.
size_t readBody(char* buffer, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t capacity = size * count;
    size_t filled = 0;
    while (filled < capacity && transfer.current < transfer.body.size()) {
        BodySource& part = transfer.body[transfer.current];
        const size_t wanted = std::min<size_t>(capacity - filled, size_t(part.size - part.sent));
        if (part.file) {
            const size_t read = std::fread(buffer + filled, 1, wanted, part.file.get());
            // Short of the size announced: a read error, or the file shrank while it was sent.
            if (read < wanted) {
                // Reaching the end of the file early is no stream error and leaves no meaningful
                // errno, so that case is reported as EIO.
                const int error = std::ferror(part.file.get()) && errno != 0 ? errno : EIO;
                transfer.readError.emplace(error, QStringLiteral("Could not read ") + part.path);
                return CURL_READFUNC_ABORT;
            }
            if (part.digest)
                part.digest->update(buffer + filled, qsizetype(read));
        } else {
            std::memcpy(buffer + filled, part.bytes->constData() + part.sent, wanted);
        }
        part.sent += qint64(wanted);
        filled += wanted;
        if (part.sent == part.size)
            ++transfer.current;
    }
    return filled;
}

// Called by libcurl while it connects, sends and waits, at least about once a second.
int checkForStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(context);
    // Recorded besides the return value because an abort from readBody ends the transfer with the
    // same curl code; send needs the flag to recognize a cancellation.
    transfer.stopped = transfer.stop.stop_requested() || shutdownToken().stop_requested();
    return transfer.stopped ? 1 : 0;
}

size_t writeBody(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    // The stored body stays within the limit, so the subtraction below can't go negative. With
    // 4,190,000 of the 4,194,304 bytes held, a block of 4,304 still fits and one of 4,305 ends the
    // transfer.
    const size_t length = size * count;
    // Returning less than was given ends the transfer: a reply past the limit is not read on.
    if (length > size_t(kReplyBodyLimit - transfer.response.body.size())) {
        transfer.replyTooLarge = true;
        return 0;
    }
    transfer.response.body.append(data, qsizetype(length));
    return length;
}

size_t writeHeader(char* data, size_t size, size_t count, void* context)
{
    auto& response = static_cast<Transfer*>(context)->response;
    // libcurl hands over one complete header line per call, including the status line and the
    // closing blank line. Trimming drops the line break; the blank line then has no colon and is
    // ignored.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after an interim one such as 100 Continue): only the last counts.
        response.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // Splits at the first colon only, so "X-Time: 12:30" keeps "12:30" as its value. Repeated
        // names stay separate entries.
        response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

void setOrThrow(CURLcode code)
{
    if (code != CURLE_OK)
        throw HttpTransportError(QString::fromUtf8(curl_easy_strerror(code)));
}

} // namespace

QString replyLine(const QString& text)
{
    constexpr qsizetype kLongest = 300;
    QString line = text;
    // Must run before simplified(), which merges only whitespace: a control character such as
    // escape would otherwise survive.
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    line = line.simplified();
    if (line.size() <= kLongest)
        return line;
    // Cut before the last character that still fits, never inside a surrogate pair.
    qsizetype end = kLongest - 1;
    // For a text of 400 units, end is 299, so index 298 is the last one kept. If that is the first
    // half of a pair, it goes too, and the result is 299 units with the ellipsis instead of 300.
    if (line.at(end - 1).isHighSurrogate())
        --end;
    return line.left(end) + QChar(0x2026);
}

// A header that is present but empty gives an empty value, distinct from nullopt for an absent
// one.
std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const HttpHeader& header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

// what_ is built from message_, which relies on message_ being declared first in the class.
// Keeping the UTF-8 bytes as a member keeps the pointer from what() valid as long as the exception
// lives.
HttpTransportError::HttpTransportError(QString description) : message_(std::move(description)), what_(message_.toUtf8())
{
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    // Runs once, on the first send, even with several threads arriving together. The result is
    // kept, so a failure here makes later sends throw as well.
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK)
        throw HttpTransportError(QString::fromUtf8(curl_easy_strerror(initialized)));

    // Checked before the body is prepared, so a request already stopped opens no file and restarts
    // no digest.
    if (request.stop.stop_requested() || shutdownToken().stop_requested())
        throw CancellationError();

    Transfer transfer;
    transfer.stop = request.stop;
    if (request.streamedBody.isEmpty()) {
        transfer.body.push_back({&request.body, nullptr, {}, request.body.size()});
    } else {
        // Iterates by reference because a BodySource keeps the address of part.bytes; a copy would
        // be gone by the time libcurl reads it.
        for (const HttpBodyPart& part : request.streamedBody)
            transfer.body.push_back(part.file.isEmpty() ? BodySource{&part.bytes, nullptr, {}, part.bytes.size()}
                                                        : openFile(part));
    }
    // The length is announced up front, so readBody has to deliver exactly this many bytes or
    // abort.
    qint64 bodySize = 0;
    for (const BodySource& part : transfer.body)
        bodySize += part.size;

    const std::unique_ptr<CURL, CurlEasyFree> handle(curl_easy_init());
    if (!handle)
        throw HttpTransportError(QStringLiteral("The HTTP client could not be created."));
    CURL* curl = handle.get();
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.url.toUtf8();
    setOrThrow(curl_easy_setopt(curl, CURLOPT_URL, url.constData()));
    // Keeps other schemes libcurl may support, such as file, from being used through the URL.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText));
    // Stops libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    // Covers the connection phase. A value of 0 doesn't mean "at once": libcurl then uses its own
    // connect default, and the low-speed check below is off.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(request.idleTimeoutSeconds)));
    // Idle, not total: fewer than 1 byte per second over the whole window fails the transfer.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.idleTimeoutSeconds)));

    // Methods are compared with regard to case, so "put" ends up as unsupported.
    if (request.method == "PUT") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodySize)));
    } else if (request.method == "POST") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_POST, 1L));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize)));
    } else if (request.method != "GET") {
        throw HttpTransportError(QStringLiteral("Unsupported HTTP method ") + QString::fromLatin1(request.method));
    }
    // A body given with GET isn't sent, as no read callback is installed for it.
    if (request.method != "GET") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_READDATA, &transfer));
    }
    setOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkForStop));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer));
    // Progress reporting is off by default; without this line checkForStop would not be called and
    // a running request could not be stopped.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));

    HeaderList headers;
    for (const HttpHeader& header : request.headers)
        headers.append(header.name + ": " + header.value);
    // libcurl would otherwise add these: the request carries exactly the headers asked for.
    headers.append("Expect:");
    const bool hasContentType = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const HttpHeader& h) {
        return h.name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    // A name with a colon and no value removes a header. For a POST libcurl would otherwise
    // declare the body as form data.
    if (request.method == "POST" && !hasContentType)
        headers.append("Content-Type:");
    // libcurl keeps the pointer without copying the list, so headers must outlive the perform
    // call.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));

    const CURLcode result = curl_easy_perform(curl);
    // Comes before the checks of the curl code, which for an unreadable file would say only that a
    // callback aborted.
    if (transfer.readError)
        throw *transfer.readError;
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.stopped)
        throw CancellationError();
    // The curl code here is merely a write error, so the flag has to be looked at before the
    // general failure below.
    if (transfer.replyTooLarge) {
        const QString service = request.service.isEmpty() ? QUrl(request.url).host() : request.service;
        throw HttpTransportError(QStringLiteral("The reply of ") + service + QStringLiteral(" was too large"));
    }
    if (result != CURLE_OK)
        throw HttpTransportError(errorText[0] ? QString::fromUtf8(errorText)
                                              : QString::fromUtf8(curl_easy_strerror(result)));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    // The response is a member of a local object, so without std::move it would be copied, body
    // included.
    return std::move(transfer.response);
}

// Created on first use. It holds no data of its own, and send makes a new curl handle for each
// request, so no connection or cookie carries over to the next.
HttpClient& HttpClient::shared()
{
    static HttpClient client;
    return client;
}

} // namespace kelvarro
