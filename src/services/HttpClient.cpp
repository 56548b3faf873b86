#include "services/HttpClient.h"

#include "platform/FileSystemError.h"

#include <curl/curl.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>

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
        curl_slist* grown = curl_slist_append(list, line.constData());
        if (!grown)
            throw HttpTransportError(QStringLiteral("The HTTP request could not be built."));
        list = grown;
    }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The body, from memory or streamed from a file, and the response as it arrives.
struct Transfer {
    const QByteArray* memoryBody = nullptr;
    qint64 memoryOffset = 0;
    std::unique_ptr<std::FILE, FileClose> file;
    QString filePath;
    std::optional<FileSystemError> readError;

    HttpResponse response;
};

size_t readBody(char* buffer, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t capacity = size * count;
    if (transfer.file) {
        const size_t read = std::fread(buffer, 1, capacity, transfer.file.get());
        if (read < capacity && std::ferror(transfer.file.get())) {
            transfer.readError.emplace(errno, QStringLiteral("Could not read ") + transfer.filePath);
            return CURL_READFUNC_ABORT;
        }
        return read;
    }
    const qint64 left = transfer.memoryBody->size() - transfer.memoryOffset;
    const size_t n = std::min<size_t>(capacity, size_t(left));
    std::memcpy(buffer, transfer.memoryBody->constData() + transfer.memoryOffset, n);
    transfer.memoryOffset += qint64(n);
    return n;
}

size_t writeBody(char* data, size_t size, size_t count, void* context)
{
    static_cast<Transfer*>(context)->response.body.append(data, qsizetype(size * count));
    return size * count;
}

size_t writeHeader(char* data, size_t size, size_t count, void* context)
{
    auto& response = static_cast<Transfer*>(context)->response;
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after an interim one such as 100 Continue): only the last counts.
        response.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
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

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const HttpHeader& header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

HttpTransportError::HttpTransportError(QString description)
    : message_(std::move(description)), what_(message_.toUtf8())
{
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialized != CURLE_OK)
        throw HttpTransportError(QString::fromUtf8(curl_easy_strerror(initialized)));

    Transfer transfer;
    qint64 bodySize = request.body.size();
    if (!request.bodyFile.isEmpty()) {
        transfer.filePath = request.bodyFile;
        transfer.file.reset(std::fopen(QFile::encodeName(request.bodyFile).constData(), "rb"));
        if (!transfer.file)
            throw FileSystemError(errno, QStringLiteral("Could not open ") + request.bodyFile);
        if (std::fseek(transfer.file.get(), 0, SEEK_END) != 0 || (bodySize = ftello(transfer.file.get())) < 0 ||
            std::fseek(transfer.file.get(), 0, SEEK_SET) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not read ") + request.bodyFile);
    } else {
        transfer.memoryBody = &request.body;
    }

    const std::unique_ptr<CURL, CurlEasyFree> handle(curl_easy_init());
    if (!handle)
        throw HttpTransportError(QStringLiteral("The HTTP client could not be created."));
    CURL* curl = handle.get();
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.url.toUtf8();
    setOrThrow(curl_easy_setopt(curl, CURLOPT_URL, url.constData()));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(request.idleTimeoutSeconds)));
    // Idle, not total: fewer than 1 byte per second over the whole window fails the transfer.
    setOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.idleTimeoutSeconds)));

    const bool hasBody = request.method != "GET" || bodySize > 0;
    if (request.method == "PUT") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodySize)));
    } else if (request.method == "POST") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_POST, 1L));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize)));
    } else if (request.method != "GET") {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData()));
    }
    if (hasBody) {
        setOrThrow(curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody));
        setOrThrow(curl_easy_setopt(curl, CURLOPT_READDATA, &transfer));
    }
    setOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader));
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));

    HeaderList headers;
    for (const HttpHeader& header : request.headers)
        headers.append(header.name + ": " + header.value);
    // libcurl would otherwise add these: the request carries exactly the headers asked for.
    headers.append("Expect:");
    const bool hasContentType = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const HttpHeader& h) {
        return h.name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    if (request.method == "POST" && !hasContentType)
        headers.append("Content-Type:");
    setOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));

    const CURLcode result = curl_easy_perform(curl);
    if (transfer.readError)
        throw *transfer.readError;
    if (result != CURLE_OK)
        throw HttpTransportError(errorText[0] ? QString::fromUtf8(errorText)
                                              : QString::fromUtf8(curl_easy_strerror(result)));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

HttpClient& HttpClient::shared()
{
    static HttpClient client;
    return client;
}

} // namespace kelvarro
