#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace kelvarro {

class SentDigest;

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

// One stretch of a streamed body: bytes in memory, or the contents of a file from `fileOffset` on,
// read from disk while the request is sent.
struct HttpBodyPart {
    QByteArray bytes;
    QString file; // when set, the part is this file and `bytes` is not used
    qint64 fileOffset = 0;
    // Fed every byte read from the file to send it; restarted as each send begins.
    std::shared_ptr<SentDigest> digest;

    static HttpBodyPart inMemory(QByteArray bytes) { return {std::move(bytes), {}, 0, {}}; }
    static HttpBodyPart fromFile(QString file, std::shared_ptr<SentDigest> digest = {}, qint64 offset = 0)
    {
        return {{}, std::move(file), offset, std::move(digest)};
    }
};

// The most of a reply body a request reads: upload tokens, JSON replies and error pages are far
// smaller, and a larger one is not held in memory.
constexpr qsizetype kReplyBodyLimit = 4 * 1024 * 1024;

// A text a reply carried, as it may stand in a message: one line (line breaks and other control
// characters as spaces, runs of blanks as one) of at most 300 characters.
QString replyLine(const QString& text);

struct HttpRequest {
    QByteArray method = "GET"; // GET, POST or PUT
    QString url;
    // Sent in this order; besides them only Host, Content-Length and libcurl's "Accept: */*".
    QList<HttpHeader> headers;
    // The body, unless `streamedBody` holds parts: then the body is those parts in their order,
    // and no file among them is ever read into memory as a whole.
    QByteArray body;
    QList<HttpBodyPart> streamedBody;
    // An idle limit: the request fails when connecting, or any stretch of the transfer, makes no
    // progress for this long. A large upload may take as long as it needs.
    int idleTimeoutSeconds = 60;
    // Who answers, for "The reply of <service> was too large"; the address's host when empty.
    QString service;
    // Ends the request, also while it connects, sends or waits for the reply, with
    // CancellationError; the process-wide shutdown request (Shutdown.h) does the same.
    std::stop_token stop;
};

struct HttpResponse {
    long status = 0;
    QList<HttpHeader> headers; // of the final response, in the order received
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The request did not get a response: no connection, a time-out, a TLS failure.
class HttpTransportError : public UserFacingError {
public:
    explicit HttpTransportError(QString description);
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

// HTTP and HTTPS requests through libcurl, one blocking call per request. Certificates are
// verified; only http and https addresses are followed; redirects are not.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Throws HttpTransportError (also for a reply body longer than kReplyBodyLimit), FileSystemError
    // when a body file cannot be opened or read, or CancellationError when stopped (nothing is
    // sent when it was stopped before).
    virtual HttpResponse send(const HttpRequest& request);

    static HttpClient& shared();
};

} // namespace kelvarro
