/*
 * Text, digest and checking helpers for OAuth sign-ins, free functions that keep no state between
 * calls. Percent-encoding is the base of the query text: each name and value passes through it
 * before the pairs are joined. The PKCE challenge is built on the SHA-256 helper in the same way.
 * A failure of OpenSSL's random source or digests is thrown as std::runtime_error, so no caller
 * goes on with a partial result.
 */
#include "services/OAuthSupport.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace kelvarro {
namespace {

constexpr char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// Must equal the length of kUnreserved without its terminating null: 26 + 26 + 10 + 4.
constexpr int kUnreservedCount = 66;
constexpr double kLongestServerSeconds = 3600;

// Plain ranges keep the answer independent of the locale; the bytes of a multi-byte UTF-8
// character fall outside all of them.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

QString randomURLSafe(int count)
{
    // 66 * 3 = 198 is the largest multiple of 66 a byte holds; bytes from 198 up are drawn again.
    constexpr int limit = 256 - 256 % kUnreservedCount;
    QString text;
    text.reserve(count);
    std::array<unsigned char, 64> pool{};
    // Starting at the end makes the first pass fill the pool.
    std::size_t next = pool.size();
    while (text.size() < count) {
        if (next == pool.size()) {
            if (RAND_bytes(pool.data(), int(pool.size())) != 1)
                throw std::runtime_error("The system's random source failed.");
            next = 0;
        }
        const int byte = pool[next++];
        // 197 gives 197 % 66 = 65, the final "~"; 198 would give index 0 a fourth chance, so it is
        // skipped.
        if (byte < limit)
            text.append(QLatin1Char(kUnreserved[byte % kUnreservedCount]));
    }
    return text;
}

QString pkceChallenge(const QString& verifier)
{
    return QString::fromLatin1(
        sha256(verifier.toUtf8()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString percentEncode(const QString& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char c : text.toUtf8()) {
        if (isUnreserved(c)) {
            encoded.append(c);
        } else {
            // Where char is signed, a byte above 0x7F would be negative and index outside `hex`.
            // "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%').append(hex[byte >> 4]).append(hex[byte & 0xF]);
        }
    }
    return QString::fromLatin1(encoded);
}

QByteArray encodeQuery(const QList<QPair<QString, QString>>& pairs)
{
    QByteArray query;
    for (const auto& [name, value] : pairs) {
        // Even a pair with an empty name and value leaves "=", so only the first pair goes without
        // a separator.
        if (!query.isEmpty())
            query.append('&');
        query.append(percentEncode(name).toLatin1()).append('=').append(percentEncode(value).toLatin1());
    }
    return query;
}

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              std::size_t(data.size()), digest.data(), &length))
        throw std::runtime_error("HMAC-SHA1 failed.");
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(length));
}

QByteArray sha256(const QByteArray& data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed.");
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(length));
}

double boundedSeconds(double seconds, double fallback)
{
    // Checked first because clamp would hand NaN back unchanged; `fallback` itself is not clamped.
    if (!std::isfinite(seconds))
        return fallback;
    return std::clamp(seconds, 0.0, kLongestServerSeconds);
}

bool isSecureEndpoint(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Over plain http the host is judged by its text alone; no name is resolved.
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8 in dotted form, each part a number up to 255.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        // toInt alone would take a sign, as in "+1", hence the test that each character is a
        // digit.
        bool ok = false;
        const int value = part.toInt(&ok);
        return ok && !part.isEmpty() && part.size() <= 3 && value >= 0 && value <= 255 &&
               std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
    });
}

} // namespace kelvarro
