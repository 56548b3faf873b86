#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace kelvarro {

// `count` characters drawn uniformly from the 66 unreserved characters of RFC 3986 with the
// system's secure random source, without modulo bias.
QString randomURLSafe(int count);

// The PKCE S256 challenge of a code verifier (RFC 7636): base64url of its SHA-256, unpadded.
QString pkceChallenge(const QString& verifier);

// Percent-encodes the UTF-8 bytes of `text`, leaving only the 66 unreserved characters as they
// are ("%20" for a space, "%2B" for "+"). The form every signed OAuth 1.0a text, query component
// and form field takes here.
QString percentEncode(const QString& text);

// name=value pairs, percent-encoded and joined by "&", in the given order.
QByteArray encodeQuery(const QList<QPair<QString, QString>>& pairs);

// HMAC-SHA1 of `data` with `key`; SHA-256 of `data`.
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);
QByteArray sha256(const QByteArray& data);

// A number of seconds a server sent (a wait, a lifetime), held between 0 and one hour; `fallback`
// when it is not a finite number.
double boundedSeconds(double seconds, double fallback);

// Whether a client file's endpoint may carry its secret and codes: an https address, or an http
// one on this computer's loopback (a provider stand-in).
bool isSecureEndpoint(const QUrl& url);

} // namespace kelvarro
