#include "support/FakeProviders.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace kelvarro::testing {
namespace {

using Pairs = QList<QPair<QString, QString>>;

QString decodeComponent(const QByteArray& text, bool plusIsSpace)
{
    QByteArray bytes = text;
    // The plus signs go before percent decoding, so an encoded plus survives: in a form "a+b%2Bc"
    // becomes "a b+c", while a query, read with plusIsSpace false, gives "a+b+c".
    if (plusIsSpace)
        bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Keeps order and repeated names, since oauthSignature() has to sign each pair that was sent. Only
// the first equals sign splits a part, so "a=b=c" is the name "a" with the value "b=c"; a part
// without one gets a null value, and empty parts between ampersands are dropped.
Pairs decodePairs(const QByteArray& text, bool plusIsSpace)
{
    Pairs pairs;
    for (const QByteArray& part : text.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            pairs.append({decodeComponent(part, plusIsSpace), QString()});
        else
            pairs.append(
                {decodeComponent(part.left(equals), plusIsSpace), decodeComponent(part.mid(equals + 1), plusIsSpace)});
    }
    return pairs;
}

// The first pair of that name wins. Absent is nullopt, which differs from a present but empty
// value and never equals a string, so a check such as `valueOf(form, "client_id") !=
// googleClientID` also refuses a request that lacks the field.
std::optional<QString> valueOf(const Pairs& pairs, const QString& name)
{
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// RFC 5849 3.6, written apart from the client's own encoder on purpose.
QByteArray oauthEncode(const QString& text)
{
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~"));
}

// Computes the HMAC-SHA1 signature a client should have sent. `url` must come without its query,
// because the query's pairs belong in `parameters`; oauth_signature itself is skipped, as the
// client could not sign over it.
QString oauthSignature(const QByteArray& method, const QString& url, Pairs parameters, const QString& consumerSecret,
                       const QString& tokenSecret)
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const auto& [name, value] : parameters) {
        if (name != QLatin1String("oauth_signature"))
            encoded.append({oauthEncode(name), oauthEncode(value)});
    }
    // Sorted after encoding, by name and then by value, because the signature depends on the order
    // of the encoded bytes; sorting the plain text could give another order for characters that
    // get escaped.
    std::sort(encoded.begin(), encoded.end());
    QByteArrayList joined;
    for (const auto& [name, value] : encoded)
        joined.append(name + '=' + value);
    // The joined parameters are encoded a second time here: a value "a b" is "a%20b" in the list
    // and "a%2520b" in the base string.
    const QByteArray base = method + '&' + oauthEncode(url) + '&' + oauthEncode(QString::fromLatin1(joined.join('&')));
    // The ampersand stays even when there is no token secret yet, as in the request_token step.
    const QByteArray key = oauthEncode(consumerSecret) + '&' + oauthEncode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(base.constData()),
         std::size_t(base.size()), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toBase64());
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<QString> FakeRequest::queryValue(const QString& name) const
{
    return valueOf(query, name);
}

// Names compare without regard to case, as HTTP demands; values come back untouched, so callers
// compare those exactly. Of a repeated header the first is returned.
std::optional<QByteArray> FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Decodes the body as a form whatever its Content-Type says; token() checks that header itself.
QList<QPair<QString, QString>> FakeRequest::form() const
{
    return decodePairs(body, true);
}

// All that the server's threads and the test share. handle() holds `mutex` while the endpoint
// methods run, so these take no lock themselves and must be called only from there; locking again
// would deadlock.
struct FakeProviders::State {
    httplib::Server server;
    std::thread thread;
    // Set when the listening call comes back, so that the constructor's wait also ends if the
    // server never gets to run.
    std::atomic<bool> listenReturned = false;
    // Written once before the server's thread starts and not changed after, which is why baseURL()
    // may read it without the lock.
    int port = 0;

    mutable std::mutex mutex;
    QList<FakeRequest> requests;
    // Queued by path alone: the next request to the path takes the front reply, whatever its
    // method.
    std::map<QString, std::deque<FakeReply>> scripted;
    std::set<std::pair<QString, QByteArray>> stalled; // path, method (empty: any)
    std::condition_variable released;
    bool stopping = false;
    QList<QByteArray> uploadedFiles;
    std::map<std::string, int> counters;

    // Google
    std::optional<QString> authorizationState;
    // What token() must see again before it gives tokens for a code: a verifier that hashes to
    // `challenge`, and the same redirect URI.
    struct PendingCode {
        QString challenge;
        QString redirectURI;
    };
    std::map<QString, PendingCode> codes;
    std::set<QString> accessTokens;
    std::set<QString> refreshTokens;
    // Each is good for one batchCreate call, which erases it.
    std::set<QString> uploadTokens;
    struct YouTubeUpload {
        QByteArray received;
        std::optional<QByteArray> video; // the reply naming the video made of it
    };
    std::map<QString, YouTubeUpload> youtubeUploads;
    // How many bytes of the next sending PUT to keep before failing it; used once, then empty
    // again.
    std::optional<qint64> youtubeBreakAt;
    // Replies to spoil, by path and method, in order. An entry without a reply means the real
    // answer is cut off halfway; one with a reply is sent in its place.
    std::map<std::pair<QString, QByteArray>, std::deque<std::optional<FakeReply>>> lost;
    // Shared with the content provider, which runs after handle() has given up the lock; hence an
    // atomic, and a pointer that the provider holds a copy of.
    std::shared_ptr<std::atomic<qint64>> generatedSent = std::make_shared<std::atomic<qint64>>(0);

    // Flickr
    struct RequestToken {
        // `verifier` stays empty until the authorize step fills it, and access_token refuses a
        // token whose verifier is still empty.
        QString secret;
        QString callback;
        QString verifier;
    };
    std::map<QString, RequestToken> requestTokens;
    std::map<QString, QString> accessSecrets;
    std::optional<QString> flickrUserID = FakeProviders::flickrUserID;
    std::optional<QString> flickrUsername = QStringLiteral("kelvarro tester");

    // signedBy() checks signatures against this very origin, so a client that signs a URL with
    // "localhost" in it is refused.
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    // "access-1", "access-2", ...: each kind of value counts on its own.
    QString next(const char* prefix) { return QLatin1String(prefix) + QString::number(++counters[prefix]); }

    // Records the request; a scripted reply, when one is queued for the path, answers it.
    bool recordAndScript(std::unique_lock<std::mutex>& lock, const httplib::Request& request,
                         httplib::Response& response, const QByteArray& body, const QList<FakePart>& parts,
                         FakeRequest& recorded)
    {
        recorded.method = QByteArray::fromStdString(request.method);
        recorded.path = QString::fromStdString(request.path);
        const std::string& target = request.target;
        // The query is decoded from the raw target instead of the library's parsed parameters,
        // which keeps the order sent and leaves a plus sign as it is.
        if (const auto mark = target.find('?'); mark != std::string::npos)
            recorded.query = decodePairs(QByteArray::fromStdString(target.substr(mark + 1)), false);
        for (const auto& [name, value] : request.headers)
            recorded.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        recorded.body = body;
        recorded.parts = parts;
        // Recorded before the wait below, so a test can see in requests() that a stalled request
        // has arrived.
        requests.append(recorded);
        // Waiting gives up the lock, so other requests and the test's own calls, releaseStalled()
        // among them, go on meanwhile. A stall is not used up by a request: it holds every match
        // until it is released or the server stops.
        released.wait(lock, [&] {
            return stopping ||
                   (stalled.count({recorded.path, {}}) == 0 && stalled.count({recorded.path, recorded.method}) == 0);
        });
        if (stopping) {
            reply(response, 503, "Shutting down", "text/plain");
            return true;
        }

        auto queue = scripted.find(recorded.path);
        if (queue == scripted.end() || queue->second.empty())
            return false;
        // Copied, because pop_front() destroys the queued one.
        const FakeReply reply = queue->second.front();
        queue->second.pop_front();
        answer(response, reply);
        // True makes handle() skip both route() and spoil(): a scripted reply changes no tokens or
        // uploads, and an entry in `lost` stays for a later request that is really handled.
        return true;
    }

    void answer(httplib::Response& response, const FakeReply& reply)
    {
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name.toStdString(), value.toStdString());
        if (reply.generatedSize == 0) {
            response.set_content(reply.body.toStdString(), "application/json");
            return;
        }
        // An error page as a failing front end sends it, made line by line as it goes out.
        response.set_content_provider(
            std::size_t(reply.generatedSize), "text/html",
            [sent = generatedSent](std::size_t, std::size_t length, httplib::DataSink& sink) {
                static const std::string block = [] {
                    std::string lines;
                    while (lines.size() < 64 * 1024)
                        lines += "<p>The server encountered an error. Please try again later.</p>\r\n";
                    return lines;
                }();
                // `length` is what is still owed of the announced size, so the last piece is cut
                // to fit: with 100 bytes left, 100 are written and not a whole block. Bytes are
                // counted only after a successful write, so the count stops when the client hangs
                // up.
                const std::size_t size = std::min(length, block.size());
                if (!sink.write(block.data(), size))
                    return false;
                *sent += qint64(size);
                return true;
            });
    }

    // A reply of the handled request lost on its way: replaced, or cut off halfway.
    void spoil(const FakeRequest& recorded, httplib::Response& response)
    {
        // Runs after the endpoint has done its work, so the server has acted and only the client
        // does not know. If the reply to a batchCreate is lost, for instance, the item was made
        // and the upload token is spent, and a plain retry gets "Invalid upload token".
        auto queue = lost.find({recorded.path, recorded.method});
        if (queue == lost.end() || queue->second.empty())
            return;
        const std::optional<FakeReply> instead = queue->second.front();
        queue->second.pop_front();
        if (instead) {
            // Headers of the real answer, such as Location or Range, must not show through in the
            // replacement.
            response.headers.clear();
            answer(response, *instead);
            return;
        }
        const std::string body = response.body;
        const std::string type = response.get_header_value("Content-Type");
        response.body.clear();
        response.headers.erase("Content-Type");
        // The full size is announced but only half is sent: for a body of 200 bytes the client is
        // promised 200, gets 100, and the second call, at offset 100, fails and ends the
        // connection. The lambda keeps its own copy of the body, as it runs after this method has
        // returned.
        response.set_content_provider(body.size(), type,
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false; // the connection closes here
                                          return sink.write(body.data(), body.size() / 2);
                                      });
    }

    void reply(httplib::Response& response, int status, const QByteArray& body, const char* type)
    {
        response.status = status;
        response.set_content(body.toStdString(), type);
    }

    void googleError(httplib::Response& response, int status, const QString& message)
    {
        reply(response, status,
              json({{"error", QJsonObject{{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}}),
              "application/json");
    }

    // A missing header counts as empty and fails the prefix test. Nothing removes an access token
    // here, so `expires_in` in token()'s answer is only a number for the client; to play an
    // expired token a test has to script a 401.
    bool bearerAccepted(const FakeRequest& request)
    {
        const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
        return authorization.startsWith("Bearer ") && accessTokens.count(QString::fromUtf8(authorization.mid(7))) > 0;
    }

    // One lock spans recording, routing and spoiling, so requests change the state one at a time;
    // only the wait for a stall lets others in between. Streamed bodies go out after the return,
    // without the lock.
    void handle(const httplib::Request& request, httplib::Response& response, const QByteArray& body,
                const QList<FakePart>& parts = {})
    {
        std::unique_lock lock(mutex);
        FakeRequest recorded;
        if (recordAndScript(lock, request, response, body, parts, recorded))
            return;
        route(recorded, response);
        spoil(recorded, response);
    }

    void route(const FakeRequest& recorded, httplib::Response& response)
    {
        const QString& path = recorded.path;
        if (path == QLatin1String("/o/oauth2/auth"))
            authorize(recorded, response);
        else if (path == QLatin1String("/token"))
            token(recorded, response);
        else if (path.startsWith(QLatin1String("/v1/")))
            photos(recorded, response);
        else if (path == QLatin1String("/upload/youtube/v3/videos"))
            youtube(recorded, response);
        else if (path.startsWith(QLatin1String("/services/")))
            flickr(recorded, response);
        else
            reply(response, 404, "Not Found", "text/plain");
    }

    // Plays a user who consents at once: no page is shown, the valid request is redirected
    // straight back with a new code.
    void authorize(const FakeRequest& request, httplib::Response& response)
    {
        const std::optional<QString> redirect = request.queryValue("redirect_uri");
        const std::optional<QString> state = request.queryValue("state");
        const std::optional<QString> challenge = request.queryValue("code_challenge");
        if (!redirect || !state || !challenge || request.queryValue("client_id") != googleClientID ||
            request.queryValue("response_type") != QLatin1String("code") ||
            request.queryValue("code_challenge_method") != QLatin1String("S256")) {
            reply(response, 400, "Error 400: invalid_request", "text/plain");
            return;
        }
        const QString code = next("4/fake-code-");
        codes[code] = {*challenge, *redirect};
        // A state set by the test replaces the one received, to try a client's check of it. The
        // parameters are put behind a question mark directly, so the redirect URI must not have a
        // query of its own.
        const QString location = *redirect + QStringLiteral("?state=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(authorizationState.value_or(*state))) +
                                 QStringLiteral("&code=") + QString::fromLatin1(QUrl::toPercentEncoding(code)) +
                                 QStringLiteral("&scope=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(request.queryValue("scope").value_or("")));
        response.status = 302;
        response.set_header("Location", location.toStdString());
    }

    void token(const FakeRequest& request, httplib::Response& response)
    {
        const Pairs form = request.form();
        const auto tokenError = [&] {
            reply(response, 400, R"({"error":"invalid_grant","error_description":"Bad Request"})", "application/json");
        };
        const std::optional<QString> secret = valueOf(form, "client_secret");
        // The secret may be missing but not wrong, which suits both forms of googleClientFile().
        // The Content-Type must match to the letter; an added charset is refused.
        if (request.header("Content-Type") != "application/x-www-form-urlencoded" ||
            valueOf(form, "client_id") != googleClientID || (secret && *secret != googleClientSecret)) {
            tokenError();
            return;
        }
        // The number is taken before the grant is checked, so a refused grant uses one up: after
        // one bad code the first working token is "access-2". The token counts as accepted only
        // once it is inserted at the end.
        QJsonObject answer{{"access_token", next("access-")}, {"expires_in", 3599}, {"token_type", "Bearer"}};
        const std::optional<QString> grant = valueOf(form, "grant_type");
        if (grant == QLatin1String("authorization_code")) {
            const auto code = codes.find(valueOf(form, "code").value_or(QString()));
            const QByteArray verifier = valueOf(form, "code_verifier").value_or(QString()).toUtf8();
            // PKCE's S256: the verifier's SHA-256 in Base64url without padding, 43 characters for
            // the 32 bytes, must equal the challenge that came with the authorization request.
            const QString challenge =
                QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (code == codes.end() || code->second.challenge != challenge ||
                code->second.redirectURI != valueOf(form, "redirect_uri")) {
                tokenError();
                return;
            }
            // A code works once. A failed exchange returns above and leaves it in place, so the
            // client may still try again with the right verifier.
            codes.erase(code);
            const QString refresh = next("refresh-");
            refreshTokens.insert(refresh);
            answer.insert("refresh_token", refresh);
        } else if (grant == QLatin1String("refresh_token")) {
            // The refresh token stays valid after use and the answer carries no new one, so the
            // client has to keep the one it has.
            if (refreshTokens.count(valueOf(form, "refresh_token").value_or(QString())) == 0) {
                tokenError();
                return;
            }
        } else {
            tokenError();
            return;
        }
        accessTokens.insert(answer["access_token"].toString());
        reply(response, 200, json(answer), "application/json");
    }

    void photos(const FakeRequest& request, httplib::Response& response)
    {
        if (!bearerAccepted(request)) {
            googleError(response, 401, "Request had invalid authentication credentials.");
            return;
        }
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.path == QLatin1String("/v1/albums")) {
            const QString title = body["album"].toObject()["title"].toString();
            reply(response, 200, json({{"id", next("album-")}, {"title", title}}), "application/json");
        } else if (request.path == QLatin1String("/v1/uploads")) {
            if (request.header("X-Goog-Upload-Protocol") != "raw" || !request.header("X-Goog-Upload-Content-Type")) {
                googleError(response, 400, "Invalid upload request.");
                return;
            }
            uploadedFiles.append(request.body);
            const QString uploadToken = next("upload-token-");
            uploadTokens.insert(uploadToken);
            reply(response, 200, uploadToken.toUtf8(), "text/plain");
        } else if (request.path == QLatin1String("/v1/mediaItems:batchCreate")) {
            const QJsonObject item = body["newMediaItems"].toArray().first().toObject()["simpleMediaItem"].toObject();
            const QString uploadToken = item["uploadToken"].toString();
            // erase() both checks and spends the token: 0 means it was never issued or is already
            // used. The refusal still comes with HTTP status 200, so a client has to read the
            // status of the item. Only the first item of the batch is looked at.
            if (uploadTokens.erase(uploadToken) == 0) {
                reply(response, 200,
                      json({{"newMediaItemResults",
                             QJsonArray{QJsonObject{
                                 {"uploadToken", uploadToken},
                                 {"status", QJsonObject{{"code", 3}, {"message", "Invalid upload token"}}}}}}}),
                      "application/json");
                return;
            }
            const QString id = next("item-");
            const QJsonObject mediaItem{
                {"id", id}, {"productUrl", base() + "/lr/photo/" + id}, {"filename", item["fileName"].toString()}};
            reply(response, 200,
                  json({{"newMediaItemResults", QJsonArray{QJsonObject{{"uploadToken", uploadToken},
                                                                       {"status", QJsonObject{{"message", "Success"}}},
                                                                       {"mediaItem", mediaItem}}}}}),
                  "application/json");
        } else {
            reply(response, 404, "Not Found", "text/plain");
        }
    }

    // A POST with a bearer token opens a session and names it in Location; PUTs to that address
    // then send bytes or ask how far the upload got. Answers to a PUT are 200 with the video once
    // the file is complete, else 308 with what is held.
    void youtube(const FakeRequest& request, httplib::Response& response)
    {
        if (request.method == "POST") {
            if (!bearerAccepted(request)) {
                googleError(response, 401, "Request had invalid authentication credentials.");
                return;
            }
            const QString upload = next("upload-");
            youtubeUploads[upload] = {};
            response.status = 200;
            response.set_header(
                "Location",
                (base() + "/upload/youtube/v3/videos?uploadType=resumable&upload_id=" + upload).toStdString());
            return;
        }
        const auto upload = youtubeUploads.find(request.queryValue("upload_id").value_or(QString()));
        // The session address alone identifies the upload, so a PUT that still carries an
        // Authorization header is refused.
        if (request.method != "PUT" || request.header("Authorization")) {
            googleError(response, 400, "Invalid upload.");
            return;
        }
        if (upload == youtubeUploads.end()) {
            googleError(response, 404, "Not Found");
            return;
        }
        YouTubeUpload& held = upload->second;
        // "bytes */N" asks; "bytes a-b/N" sends from a; none sends the whole file.
        const QByteArray range = request.header("Content-Range").value_or(QByteArray());
        const bool asking = range.startsWith("bytes */");
        // Fails one sending PUT partway; questions and finished uploads do not use up the break.
        // With 50 bytes to keep and "bytes 100-299/300", `from` is 100, so 100 held bytes plus 50
        // new ones remain, and the next question is answered with "bytes=0-149".
        if (!held.video && !asking && youtubeBreakAt) {
            const qint64 kept = *std::exchange(youtubeBreakAt, std::nullopt);
            const qint64 from = range.isEmpty() ? 0 : range.mid(6, range.indexOf('-') - 6).toLongLong();
            held.received = held.received.left(from) + request.body.left(kept);
            googleError(response, 503, "Backend Error");
            return;
        }
        if (!held.video && !asking) {
            if (range.isEmpty()) {
                held.received = request.body;
            } else {
                const qsizetype dash = range.indexOf('-');
                // A piece must start exactly where the held bytes end, without gap or overlap:
                // with 150 held, "bytes 150-299/300" is taken and "bytes 100-299/300" gets a 400.
                if (!range.startsWith("bytes ") || dash < 0 ||
                    range.mid(6, dash - 6).toLongLong() != held.received.size()) {
                    googleError(response, 400, "Invalid Content-Range.");
                    return;
                }
                held.received += request.body;
            }
            const qsizetype slash = range.lastIndexOf('/');
            // Complete when the held size reaches the total after the slash, or at once for a PUT
            // without a range. Only then does the file show up in uploadedFiles().
            if (range.isEmpty() || held.received.size() == range.mid(slash + 1).toLongLong()) {
                uploadedFiles.append(held.received);
                held.video = json({{"kind", "youtube#video"},
                                   {"id", next("video-")},
                                   {"status", QJsonObject{{"privacyStatus", "private"}}}});
            }
        }
        // The reply is kept with the upload, so repeating the last PUT or asking again names the
        // same video and adds no second file.
        if (held.video) {
            reply(response, 200, *held.video, "application/json");
            return;
        }
        response.status = 308;
        // The end of the range is inclusive, hence the minus one. With nothing held the header is
        // left out, as no range could say zero bytes.
        if (!held.received.isEmpty())
            response.set_header("Range", "bytes=0-" + std::to_string(held.received.size() - 1));
    }

    void flickrRefuse(httplib::Response& response)
    {
        reply(response, 401, "oauth_problem=signature_invalid", "text/plain");
    }

    // Recomputes the signature over the parameters as received and compares. The address is put
    // together without the query, and `tokenSecret` must be the one of the step: none for
    // request_token, the request token's for access_token, the access token's for uploads.
    bool signedBy(const FakeRequest& request, const Pairs& parameters, const QString& tokenSecret)
    {
        return valueOf(parameters, "oauth_consumer_key") == flickrKey &&
               valueOf(parameters, "oauth_signature_method") == QLatin1String("HMAC-SHA1") &&
               valueOf(parameters, "oauth_signature") ==
                   oauthSignature(request.method, base() + request.path, parameters, flickrSecret, tokenSecret);
    }

    void flickr(const FakeRequest& request, httplib::Response& response)
    {
        if (request.path == QLatin1String("/services/oauth/request_token")) {
            const std::optional<QString> callback = request.queryValue("oauth_callback");
            if (!callback || request.queryValue("oauth_token") || !signedBy(request, request.query, QString())) {
                flickrRefuse(response);
                return;
            }
            const QString token = next("72157-request-");
            requestTokens[token] = {next("request-secret-"), *callback, QString()};
            reply(response, 200,
                  ("oauth_callback_confirmed=true&oauth_token=" + token +
                   "&oauth_token_secret=" + requestTokens[token].secret)
                      .toUtf8(),
                  "text/plain");
        } else if (request.path == QLatin1String("/services/oauth/authorize")) {
            // A browser opens this address, so no signature is asked for; a known token and the
            // "write" permission are enough. Visiting again replaces the verifier, and the earlier
            // one stops working.
            const auto token = requestTokens.find(request.queryValue("oauth_token").value_or(QString()));
            if (token == requestTokens.end() || request.queryValue("perms") != QLatin1String("write")) {
                reply(response, 400, "Invalid request token", "text/plain");
                return;
            }
            token->second.verifier = next("verifier-");
            response.status = 302;
            response.set_header("Location", (token->second.callback + "?oauth_token=" + token->first +
                                             "&oauth_verifier=" + token->second.verifier)
                                                .toStdString());
        } else if (request.path == QLatin1String("/services/oauth/access_token")) {
            const auto token = requestTokens.find(request.queryValue("oauth_token").value_or(QString()));
            if (token == requestTokens.end() || token->second.verifier.isEmpty() ||
                request.queryValue("oauth_verifier") != token->second.verifier ||
                !signedBy(request, request.query, token->second.secret)) {
                flickrRefuse(response);
                return;
            }
            // A request token can be exchanged once. Its secret was needed for the signature check
            // above, so it goes only now.
            requestTokens.erase(token);
            const QString access = next("72157-access-");
            accessSecrets[access] = next("access-secret-");
            QByteArray answer = "fullname=Fake%20Tester&oauth_token=" + access.toUtf8() +
                                "&oauth_token_secret=" + accessSecrets[access].toUtf8();
            // A user field that the test has emptied is left out of the answer altogether.
            if (flickrUserID)
                answer += "&user_nsid=" + QUrl::toPercentEncoding(*flickrUserID);
            if (flickrUsername)
                answer += "&username=" + QUrl::toPercentEncoding(*flickrUsername);
            reply(response, 200, answer, "text/plain");
        } else if (request.path == QLatin1String("/services/upload/")) {
            upload(request, response);
        } else {
            reply(response, 404, "Not Found", "text/plain");
        }
    }

    void upload(const FakeRequest& request, httplib::Response& response)
    {
        Pairs fields;
        std::optional<FakePart> photo;
        // A part with a file name is taken as the photo, the others as parameters. The signature
        // is checked over these fields only, so the photo's bytes are no part of it.
        for (const FakePart& part : request.parts) {
            if (part.filename)
                photo = part;
            else
                fields.append({part.name, QString::fromUtf8(part.content)});
        }
        const auto secret = accessSecrets.find(valueOf(fields, "oauth_token").value_or(QString()));
        if (secret == accessSecrets.end() || !signedBy(request, fields, secret->second) || !photo ||
            photo->name != QLatin1String("photo")) {
            // A refused upload also comes with HTTP status 200; only `stat="fail"` in the XML
            // tells it from a success.
            reply(response, 200,
                  R"(<?xml version="1.0" encoding="utf-8" ?>
<rsp stat="fail">
	<err code="96" msg="Invalid signature" />
</rsp>
)",
                  "text/xml");
            return;
        }
        uploadedFiles.append(photo->content);
        reply(response, 200,
              ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>" +
               QString::number(54000000000 + ++counters["photo"]) + "</photoid>\n</rsp>\n")
                  .toUtf8(),
              "text/xml");
    }
};

// The handlers keep a reference to State, which stays put behind its pointer and outlives them, as
// the destructor joins the server's thread first. They are set before listening starts, so no
// request can come in without one.
FakeProviders::FakeProviders() : state_(std::make_unique<State>())
{
    State& state = *state_;
    const auto plain = [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response, QByteArray::fromStdString(request.body));
    };
    // Bodies as they arrive; the server takes a multipart one apart itself.
    const auto raw = [&state](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
        QByteArray body;
        QList<FakePart> parts;
        // For a multipart request only `parts` is filled and the recorded body stays empty. The
        // first callback starts a part, the second may run several times for it, so content is
        // appended to the last part. An empty file name becomes nullopt, which is how upload()
        // tells fields from the photo.
        if (request.is_multipart_form_data()) {
            reader(
                [&parts](const httplib::MultipartFormData& head) {
                    parts.append(
                        {QString::fromStdString(head.name),
                         head.filename.empty() ? std::nullopt : std::optional(QString::fromStdString(head.filename)),
                         QByteArray::fromStdString(head.content_type), QByteArray()});
                    return true;
                },
                [&parts](const char* data, size_t length) {
                    parts.last().content.append(data, qsizetype(length));
                    return true;
                });
        } else {
            reader([&body](const char* data, size_t length) {
                body.append(data, qsizetype(length));
                return true;
            });
        }
        state.handle(request, response, body, parts);
    };
    const char* pattern = R"(/.*)";
    state.server.Get(pattern, plain);
    state.server.Post(pattern, raw);
    state.server.Put(pattern, raw);
    // The system picks a free port, so several fakes can run side by side. Binding comes before
    // the thread starts, so base() is right from the first request on.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    state.thread = std::thread([&state] {
        state.server.listen_after_bind();
        state.listenReturned = true;
    });
    // stop() does nothing to a server not yet running, so the destructor could wait forever.
    while (!state.server.is_running() && !state.listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: a handler held by a stall would keep the server from finishing, so it is
// woken first and answers 503. `stopping` is set under the lock, or a handler just about to wait
// could miss the wake-up. Joining last keeps State alive until the thread is done.
FakeProviders::~FakeProviders()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    state_->server.stop();
    state_->thread.join();
}

QString FakeProviders::baseURL() const
{
    return state_->base();
}

// The client file as Google's console gives it for an installed app, with both sign-in addresses
// pointing at this server.
QByteArray FakeProviders::googleClientFile(bool withSecret) const
{
    QJsonObject installed{{"client_id", googleClientID},
                          {"project_id", "kelvarro-fake"},
                          {"auth_uri", baseURL() + "/o/oauth2/auth"},
                          {"token_uri", baseURL() + "/token"},
                          {"redirect_uris", QJsonArray{"http://localhost"}}};
    if (withSecret)
        installed.insert("client_secret", googleClientSecret);
    return QJsonDocument(QJsonObject{{"installed", installed}}).toJson();
}

// With nullopt the client's own state is sent back again.
void FakeProviders::setAuthorizationState(std::optional<QString> state)
{
    const std::lock_guard lock(state_->mutex);
    state_->authorizationState = std::move(state);
}

// Lets a test start signed in, without going through authorize() and token().
void FakeProviders::acceptAccessToken(const QString& token)
{
    const std::lock_guard lock(state_->mutex);
    state_->accessTokens.insert(token);
}

void FakeProviders::acceptRefreshToken(const QString& token)
{
    const std::lock_guard lock(state_->mutex);
    state_->refreshTokens.insert(token);
}

// Both values are replaced at each call; passing nullopt for one removes it from Flickr's answer
// and does not keep the old one.
void FakeProviders::setFlickrUser(std::optional<QString> userID, std::optional<QString> username)
{
    const std::lock_guard lock(state_->mutex);
    state_->flickrUserID = std::move(userID);
    state_->flickrUsername = std::move(username);
}

void FakeProviders::enqueueReply(const QString& path, FakeReply reply)
{
    const std::lock_guard lock(state_->mutex);
    state_->scripted[path].push_back(std::move(reply));
}

// Unlike in stall(), the method has to match exactly. Without `instead` the answer is cut off
// halfway.
void FakeProviders::loseReply(const QString& path, const QByteArray& method, std::optional<FakeReply> instead)
{
    const std::lock_guard lock(state_->mutex);
    state_->lost[{path, method}].push_back(std::move(instead));
}

void FakeProviders::breakNextYouTubeSend(qint64 bytes)
{
    const std::lock_guard lock(state_->mutex);
    state_->youtubeBreakAt = bytes;
}

// Needs no lock and may still be rising while a body is being sent.
qint64 FakeProviders::generatedBytesSent() const
{
    return *state_->generatedSent;
}

// Affects requests that arrive from now on; one that is already past its wait is answered as
// usual.
void FakeProviders::stall(const QString& path, const QByteArray& method)
{
    const std::lock_guard lock(state_->mutex);
    state_->stalled.insert({path, method});
}

// Lifts the stalls of all paths. The held requests then go on as if just arrived, so a reply
// queued in the meantime still answers them.
void FakeProviders::releaseStalled()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->stalled.clear();
    }
    state_->released.notify_all();
}

QList<FakeRequest> FakeProviders::requests() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->requests;
}

QList<FakeRequest> FakeProviders::requests(const QString& path) const
{
    QList<FakeRequest> matching;
    // requests() takes the lock itself, so this method must not hold it: the mutex is not
    // recursive.
    for (const FakeRequest& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

// Files in the order they were completed, from Photos, YouTube and Flickr together; an upload that
// broke off is not among them.
QList<QByteArray> FakeProviders::uploadedFiles() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->uploadedFiles;
}

} // namespace kelvarro::testing
