#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace kelvarro {

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    // Sent in this order; nothing else is added except what HTTP itself needs (Host,
    // Content-Length).
    QList<HttpHeader> headers;
    // The body, unless `bodyFile` is set: then the file's contents are streamed from disk.
    QByteArray body;
    QString bodyFile;
    // An idle limit: the request fails when connecting, or any stretch of the transfer, makes no
    // progress for this long. A large upload may take as long as it needs.
    int idleTimeoutSeconds = 60;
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
class HttpTransportError : public std::exception {
public:
    explicit HttpTransportError(QString description);
    QString message() const { return message_; }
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

    // Throws HttpTransportError, or FileSystemError when the body file cannot be opened or read.
    virtual HttpResponse send(const HttpRequest& request);

    static HttpClient& shared();
};

} // namespace kelvarro
