/*
 * Signs Flickr's OAuth requests and runs the authorization: a request token, the user's consent in
 * the browser, then an access token that goes to the vault and into memory. Each token step builds
 * the protocol parameters, signs them, sends a GET and parses the form reply. The executor mutex
 * guards the credentials and access held in memory and is released during network and browser
 * waits, so code that spans a wait works on local copies. The small records here turn the key,
 * secret and access into JSON and back.
 */
#include "services/FlickrClient.h"

#include "platform/Dates.h"
#include "platform/Executor.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "services/LoopbackOAuthCallback.h"
#include "services/OAuthSupport.h"

#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace kelvarro {
namespace {

// The map becomes a list because signatureBase and encodeQuery work on lists of pairs, where a
// name may repeat.
QList<QPair<QString, QString>> pairs(const FlickrParameters& parameters)
{
    QList<QPair<QString, QString>> list;
    for (const auto& [name, value] : parameters)
        list.append({name, value});
    return list;
}

void saveRecord(KelvarroCredentialVault& vault, const QByteArray& data, const char* key)
{
    // Both vault failures become the one keychain error, so a caller need not know the vault's own
    // types; any other exception passes through unchanged.
    try {
        vault.save(data, QString::fromLatin1(key));
    } catch (const CredentialVaultError&) {
        throw FlickrError::keychain();
    } catch (const CredentialVaultEncodingError&) {
        throw FlickrError::keychain();
    }
}

// Percent-decoding of one form field; a text that is not valid percent-encoding stays as it is.
QString formDecoded(const QString& text)
{
    // Works on UTF-8 bytes because one character may span several escapes. A plus sign is left as
    // it is, since percent-decoding does not turn it into a space.
    const QByteArray bytes = text.toUtf8();
    // Every percent sign must start a full escape before anything is decoded: "100%" and "%4" fail
    // the length test, "%zz" the digit test, and the whole text is then returned unchanged. The
    // uchar cast matters, as isxdigit is undefined for negative values.
    for (qsizetype i = bytes.indexOf('%'); i >= 0; i = bytes.indexOf('%', i + 1)) {
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes[i + 1])) || !isxdigit(uchar(bytes[i + 2])))
            return text;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    // Escapes that do not form UTF-8 are not valid text either.
    const QString result = QString::fromUtf8(decoded);
    // Encoding back exposes a lossy decode: "%FF" gives the byte FF, which fromUtf8 replaces with
    // U+FFFD; that encodes as three other bytes, so the original "%FF" is returned.
    return result.toUtf8() == decoded ? result : text;
}

// A token reply without its token or secret. The error names what is missing and never repeats
// the reply: the part that did arrive may be a secret.
FlickrError missingFields(const QString& reply, const FlickrParameters& values)
{
    // With both fields absent the text ends in "oauth_token and oauth_token_secret"; with one
    // absent it names that one alone.
    QStringList missing;
    for (const QString& name : {QStringLiteral("oauth_token"), QStringLiteral("oauth_token_secret")}) {
        if (!values.contains(name))
            missing.append(name);
    }
    return FlickrError::api(QStringLiteral("The %1 reply has no %2").arg(reply, missing.join(QStringLiteral(" and "))));
}

} // namespace

QByteArray FlickrCredentials::encoded() const
{
    return compactJson(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("secret"), secret}});
}

std::optional<FlickrCredentials> FlickrCredentials::decode(const QByteArray& data)
{
    // A record the reader refuses counts as no record, so loadStoredStateIfNeeded leaves the
    // credentials empty instead of failing.
    try {
        const JsonObjectReader json(parseJson(data));
        return FlickrCredentials{json.string(QStringLiteral("key")), json.string(QStringLiteral("secret"))};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

QByteArray FlickrAccess::encoded() const
{
    // Token and secret are always written; the optional fields are added only when set, so decode
    // gets them back as absent and not as empty text.
    QJsonObject json{{QStringLiteral("token"), token}, {QStringLiteral("secret"), secret}};
    if (username)
        json.insert(QStringLiteral("username"), *username);
    if (userID)
        json.insert(QStringLiteral("userID"), *userID);
    if (accountSince)
        json.insert(QStringLiteral("accountSince"), secondsSinceReferenceDate(*accountSince));
    return compactJson(json);
}

std::optional<FlickrAccess> FlickrAccess::decode(const QByteArray& data)
{
    try {
        const JsonObjectReader json(parseJson(data));
        return FlickrAccess{json.string(QStringLiteral("token")), json.string(QStringLiteral("secret")),
                            json.optionalString(QStringLiteral("username")),
                            json.optionalString(QStringLiteral("userID")),
                            json.optionalReferenceDate(QStringLiteral("accountSince"))};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

FlickrHosts FlickrHosts::allAt(const QString& base)
{
    QString host = base;
    // Paths are appended with their own leading slash, so a base ending in one or more slashes
    // would otherwise give a double slash, and the signature covers that exact address.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return {host, host};
}

FlickrClient::FlickrClient(ServiceClientEnvironment environment, Hosts hosts)
    : environment_(std::move(environment)), hosts_(std::move(hosts))
{
}

bool FlickrClient::isAuthorized()
{
    const std::lock_guard lock(executor_);
    return credentials_ && access_;
}

// Fills in just what memory lacks, so a value set by an authorization is never overwritten by the
// stored one. While a value is still absent, each call asks the vault again. The caller must hold
// the executor.
void FlickrClient::loadStoredStateIfNeeded()
{
    KelvarroCredentialVault& vault = *environment_.vault;
    if (!credentials_) {
        if (const std::optional<QByteArray> data = vault.load(QString::fromLatin1(credentialsKey)))
            credentials_ = FlickrCredentials::decode(*data);
    }
    if (!access_) {
        if (const std::optional<QByteArray> data = vault.load(QString::fromLatin1(accessKey)))
            access_ = FlickrAccess::decode(*data);
    }
}

FlickrParameters FlickrClient::oauthParameters(const QString& key, const std::optional<QString>& token) const
{
    // The nonce is a UUID without its hyphens, 32 hexadecimal digits. Nonce and timestamp are made
    // anew on each call, so a parameter set belongs to one request.
    FlickrParameters parameters{
        {QStringLiteral("oauth_consumer_key"), key},
        {QStringLiteral("oauth_nonce"), uuidString(environment_.makeUuid()).remove(QLatin1Char('-'))},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), QString::number(environment_.clock->now().toSecsSinceEpoch())},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
    };
    if (token)
        parameters.emplace(QStringLiteral("oauth_token"), *token);
    return parameters;
}

// Follows the three-part form of RFC 5849. Names and values are encoded once here and the joined
// text once more: a=x y becomes a=x%20y, then a%3Dx%2520y in the result.
QString FlickrClient::signatureBase(const QString& method, const QString& url,
                                    const QList<QPair<QString, QString>>& parameters)
{
    QList<QPair<QString, QString>> encoded;
    // Encoding has to come before sorting, because the standard orders the encoded texts; names
    // that are equal are then ordered by value.
    for (const auto& [name, value] : parameters)
        encoded.append({percentEncode(name), percentEncode(value)});
    // Encoded texts are ASCII, so QString's order is the order of character codes.
    std::sort(encoded.begin(), encoded.end());
    QStringList normalized;
    for (const auto& [name, value] : encoded)
        normalized.append(name + QLatin1Char('=') + value);
    return method + QLatin1Char('&') + percentEncode(url) + QLatin1Char('&') +
           percentEncode(normalized.join(QLatin1Char('&')));
}

QString FlickrClient::signature(const QString& method, const QString& url, const FlickrParameters& parameters,
                                const QString& consumerSecret, const std::optional<QString>& tokenSecret)
{
    // The ampersand stays even without a token secret: for the request-token call, a consumer
    // secret "abc" gives the key "abc&".
    const QString key =
        percentEncode(consumerSecret) + QLatin1Char('&') + percentEncode(tokenSecret.value_or(QString()));
    return QString::fromLatin1(
        hmacSha1(key.toUtf8(), signatureBase(method, url, pairs(parameters)).toUtf8()).toBase64());
}

FlickrParameters FlickrClient::formValues(const QString& text)
{
    FlickrParameters values;
    // The split is at the first equals sign, so "a=b=c" gives a the value "b=c". Of "a=1&b&=2&c="
    // just a=1 remains: b has no equals sign, the third part no name and c no value.
    for (const QString& part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals <= 0 || equals == part.size() - 1)
            continue;
        // A name given twice keeps its first value.
        values.emplace(formDecoded(part.left(equals)), formDecoded(part.mid(equals + 1)));
    }
    return values;
}

// Takes the parameters by value because it adds the signature to its own copy. The lock must be
// held on entry; it is released while the request is sent, so fields of the client may have
// changed on return.
QString FlickrClient::signedGET(Lock& lock, const QString& url, FlickrParameters parameters,
                                const QString& consumerSecret, const std::optional<QString>& tokenSecret,
                                std::stop_token stop)
{
    // The signature is computed over the parameters before it joins them, since OAuth leaves
    // oauth_signature out of the text that is signed.
    parameters.emplace(QStringLiteral("oauth_signature"),
                       signature(QStringLiteral("GET"), url, parameters, consumerSecret, tokenSecret));
    HttpRequest request;
    request.url = url + QLatin1Char('?') + QString::fromLatin1(encodeQuery(pairs(parameters)));
    request.stop = stop;
    const HttpResponse response = whileReleased(lock, [&] { return environment_.http->send(request); });
    const QString body = QString::fromUtf8(response.body);
    // The reply body is the error text; FlickrError shortens it to one line.
    if (!response.isSuccess())
        throw FlickrError::api(body);
    return body;
}

void FlickrClient::configureAndAuthorize(const QString& key, const QString& secret, std::stop_token stop)
{
    Lock lock(executor_);
    // Trimming comes first, so a key or secret made of blanks alone is refused before the vault or
    // memory changes.
    const FlickrCredentials credentials{key.trimmed(), secret.trimmed()};
    if (credentials.key.isEmpty() || credentials.secret.isEmpty())
        throw FlickrError::invalidCredentials();
    // The vault comes before memory: if it refuses the record, the exception leaves credentials_
    // as it was.
    saveRecord(*environment_.vault, credentials.encoded(), credentialsKey);
    credentials_ = credentials;

    // The listener must run before the first request, because its redirect address is one of the
    // signed parameters.
    const std::shared_ptr<FlickrOAuthCallback> listener = FlickrOAuthCallback::start();
    FlickrParameters requestParameters = oauthParameters(credentials.key, std::nullopt);
    requestParameters.emplace(QStringLiteral("oauth_callback"), listener->redirectURI());
    const QString requestReply = signedGET(lock, hosts_.web + QStringLiteral("/services/oauth/request_token"),
                                           requestParameters, credentials.secret, std::nullopt, stop);
    const FlickrParameters requestToken = formValues(requestReply);
    const auto token = requestToken.find(QStringLiteral("oauth_token"));
    const auto tokenSecret = requestToken.find(QStringLiteral("oauth_token_secret"));
    // The secret of this temporary token is needed to sign the access-token request, so a reply
    // with the token alone is of no use.
    if (token == requestToken.end() || tokenSecret == requestToken.end())
        throw missingFields(QStringLiteral("request-token"), requestToken);

    const QString authorizePage =
        hosts_.web + QStringLiteral("/services/oauth/authorize?") +
        QString::fromLatin1(encodeQuery(
            {{QStringLiteral("oauth_token"), token->second}, {QStringLiteral("perms"), QStringLiteral("write")}}));
    // The browser wait can last as long as the user takes, so the lock is released around it. The
    // request token is passed to the listener along with the stop token.
    const QString verifier = whileReleased(lock, [&] {
        environment_.urlOpener->open(authorizePage);
        return listener->waitForVerifier(token->second, stop);
    });

    // A new parameter set gives this request its own nonce and timestamp; it is signed with the
    // request token's secret, not yet the access secret.
    FlickrParameters accessParameters = oauthParameters(credentials.key, token->second);
    accessParameters.emplace(QStringLiteral("oauth_verifier"), verifier);
    const QString accessReply = signedGET(lock, hosts_.web + QStringLiteral("/services/oauth/access_token"),
                                          accessParameters, credentials.secret, tokenSecret->second, stop);
    const FlickrParameters accessValues = formValues(accessReply);
    const auto accessToken = accessValues.find(QStringLiteral("oauth_token"));
    const auto accessSecret = accessValues.find(QStringLiteral("oauth_token_secret"));
    if (accessToken == accessValues.end() || accessSecret == accessValues.end())
        throw missingFields(QStringLiteral("access-token"), accessValues);
    auto optionalValue = [&accessValues](const QString& name) -> std::optional<QString> {
        const auto found = accessValues.find(name);
        return found == accessValues.end() ? std::nullopt : std::optional(found->second);
    };
    FlickrAccess access{accessToken->second, accessSecret->second, optionalValue(QStringLiteral("username")),
                        optionalValue(QStringLiteral("user_nsid")), std::nullopt};
    // The same user keeps the time it became the account; any other user, or one whose access named
    // none, is another account from now on.
    std::optional<FlickrAccess> previous = access_;
    // Nothing before this point loads the stored access, so after a restart it is read here;
    // otherwise the same user would look like a new account and lose the earlier time.
    if (!previous) {
        if (const std::optional<QByteArray> data = environment_.vault->load(QString::fromLatin1(accessKey)))
            previous = FlickrAccess::decode(*data);
    }
    // The test for a present user ID is needed because two absent optionals compare equal, which
    // would make two unnamed accounts the same user.
    const bool sameUser = previous && previous->userID && previous->userID == access.userID;
    // For the same user an absent time stays absent; it is not replaced by the current time.
    access.accountSince = sameUser ? previous->accountSince : std::optional(environment_.clock->now());
    // Memory changes only after the vault has taken the record, so a refusal leaves the former
    // access in use.
    saveRecord(*environment_.vault, access.encoded(), accessKey);
    access_ = access;
}

QString FlickrClient::photoPage(const FlickrAccess& access, const QString& photoID) const
{
    // An access without a user ID gives a path such as /photos/me/123, with "me" in place of the
    // ID.
    return hosts_.web + QStringLiteral("/photos/") + access.userID.value_or(QStringLiteral("me")) + QLatin1Char('/') +
           photoID;
}

} // namespace kelvarro
