/*
 * Authorizes a Google desktop client in the browser and keeps two separate grants, one for Photos
 * and one for YouTube, that share the same client. A grant comes from a code exchange, is stored
 * in the vault and is renewed with its refresh token shortly before it expires. Both the exchange
 * and the renewal go through one token request, which checks the endpoint and turns failed replies
 * into errors. The executor mutex guards the client and grants in memory and is released during
 * network and browser waits, so the values needed across a wait are copied first.
 */
#include "services/GooglePhotosClient.h"

#include "platform/Dates.h"
#include "platform/Executor.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "services/LoopbackOAuthCallback.h"
#include "services/OAuthSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace kelvarro {
namespace {

// A token is renewed once 60 seconds or less remain, so it does not run out between the check and
// its use: one that expires at 12:00:00 is replaced from 11:59:00 on.
constexpr int kRefreshMarginSeconds = 60;
// Used when a token reply gives no numeric expires_in, and passed to boundedSeconds as its
// fallback.
constexpr double kDefaultLifetimeSeconds = 3600;

// An absolute http or https address with a host. The client file comes from the user, and its
// authorization address goes to the desktop's URL handler: nothing else may pass.
std::optional<QUrl> webAddress(const QString& text)
{
    // Strict mode rejects a malformed address instead of repairing it. QUrl keeps the scheme in
    // lower case, so "HTTPS" in the file passes the comparison too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// `key` = `token` as JSON in the vault; a refusal becomes `keychain`.
void saveGrant(KelvarroCredentialVault& vault, const GoogleToken& token, const char* key)
{
    // Only the vault's own two error types are translated; any other exception passes through as
    // it is.
    try {
        vault.save(token.encoded(), QString::fromLatin1(key));
    } catch (const CredentialVaultError&) {
        throw GooglePhotosError::keychain();
    } catch (const CredentialVaultEncodingError&) {
        throw GooglePhotosError::keychain();
    }
}

void appendSecret(QList<QPair<QString, QString>>& form, const GoogleOAuthCredentials& client)
{
    // The secret is optional in the client file. When absent, the field is left out of the form
    // and not sent empty; the code exchange and the refresh both rely on this.
    if (client.installed.client_secret)
        form.append({QStringLiteral("client_secret"), *client.installed.client_secret});
}

} // namespace

// Lets JsonDecodeError out, unlike GoogleToken::decode, which returns nothing: an import has to
// tell the user about a bad file, while loadStoredStateIfNeeded catches the error itself.
GoogleOAuthCredentials GoogleOAuthCredentials::decode(const QByteArray& data)
{
    const JsonObjectReader root(parseJson(data));
    const JsonObjectReader installed(root.required(QStringLiteral("installed")));
    GoogleOAuthCredentials credentials;
    credentials.installed.client_id = installed.string(QStringLiteral("client_id"));
    credentials.installed.client_secret = installed.optionalString(QStringLiteral("client_secret"));
    credentials.installed.auth_uri = installed.string(QStringLiteral("auth_uri"));
    credentials.installed.token_uri = installed.string(QStringLiteral("token_uri"));
    return credentials;
}

void GoogleOAuthCredentials::requireSecureEndpoints() const
{
    // The pairs hold references to the strings of this object, not copies, and the field name goes
    // into the error so the user can tell which address was refused.
    const std::pair<const char*, const QString&> endpoints[] = {{"auth_uri", installed.auth_uri},
                                                                {"token_uri", installed.token_uri}};
    // What is no web address at all is refused as no client file, where it is used.
    for (const auto& [field, address] : endpoints) {
        const std::optional<QUrl> url = webAddress(address);
        if (url && !isSecureEndpoint(*url))
            throw GooglePhotosError::insecureAddress(QString::fromLatin1(field));
    }
}

QByteArray GoogleToken::encoded() const
{
    // The expiry is stored as a point in time and not as a lifetime, so it still holds after a
    // restart.
    QJsonObject json{{QStringLiteral("accessToken"), accessToken},
                     {QStringLiteral("expiresAt"), secondsSinceReferenceDate(expiresAt)}};
    if (refreshToken)
        json.insert(QStringLiteral("refreshToken"), *refreshToken);
    return compactJson(json);
}

std::optional<GoogleToken> GoogleToken::decode(const QByteArray& data)
{
    // A stored token that cannot be read counts as none, so the account shows as not authorized
    // and can be authorized again.
    try {
        const JsonObjectReader json(parseJson(data));
        GoogleToken token;
        token.accessToken = json.string(QStringLiteral("accessToken"));
        token.refreshToken = json.optionalString(QStringLiteral("refreshToken"));
        token.expiresAt = json.referenceDate(QStringLiteral("expiresAt"));
        return token;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

GooglePhotosHosts GooglePhotosHosts::allAt(const QString& base)
{
    QString host = base;
    // Trailing slashes are removed in a loop, so a base ending in several loses them all.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return {host, host, host};
}

GooglePhotosClient::GooglePhotosClient(ServiceClientEnvironment environment, Hosts hosts)
    : environment_(std::move(environment)), hosts_(std::move(hosts))
{
}

bool GooglePhotosClient::isConfigured()
{
    const std::lock_guard lock(executor_);
    // Reads the vault when memory is empty, so the answer is right after a restart, before any
    // other operation has run.
    loadStoredStateIfNeeded();
    return credentials_.has_value();
}

bool GooglePhotosClient::isAuthorized()
{
    const std::lock_guard lock(executor_);
    loadStoredStateIfNeeded();
    // Tells whether a grant is held, not whether it is still fresh: an expired token counts as
    // well, and validToken renews it when it is needed.
    return token_.has_value();
}

bool GooglePhotosClient::isYouTubeAuthorized()
{
    const std::lock_guard lock(executor_);
    loadStoredStateIfNeeded();
    return youtubeToken_.has_value();
}

void GooglePhotosClient::importAndAuthorize(const QByteArray& data, std::stop_token stop)
{
    Lock lock(executor_);
    // The file is parsed and checked in full before anything is kept, so a wrong file leaves the
    // current client and its stored copy untouched.
    const GoogleOAuthCredentials client = GoogleOAuthCredentials::decode(data);
    if (!client.installed.client_id.endsWith(QLatin1String(clientIDSuffix)))
        throw GooglePhotosError::invalidCredentials();
    client.requireSecureEndpoints();
    credentials_ = client;
    try {
        // Stores the file's own bytes and not a new encoding, so fields that decode does not read
        // are kept too. Any exception from the vault becomes the keychain error.
        environment_.vault->save(data, QString::fromLatin1(credentialsKey));
    } catch (const std::exception&) {
        throw GooglePhotosError::keychain();
    }
    // The assignment happens only when authorize returns, so a cancelled or refused authorization
    // leaves the earlier Photos grant in place.
    token_ = authorize(lock, client, QString::fromLatin1(photosScope), stop);
    saveToken();
}

void GooglePhotosClient::authorizeYouTube(std::stop_token stop)
{
    Lock lock(executor_);
    loadStoredStateIfNeeded();
    if (!credentials_)
        throw GooglePhotosError::api(QStringLiteral(
            "Configure Google Photos OAuth once first; Kelvarro will reuse that Google desktop client for YouTube."));
    // A copy, because authorize releases the lock and an import could replace credentials_ in the
    // meantime.
    const GoogleOAuthCredentials client = *credentials_;
    client.requireSecureEndpoints();
    youtubeToken_ = authorize(lock, client, QString::fromLatin1(youtubeScope), stop);
    saveYouTubeToken();
}

// Runs the authorization-code flow with PKCE and returns the grant without storing it; the caller
// decides which of the two grants it becomes. The lock must be held on entry and is held again on
// return.
GoogleToken GooglePhotosClient::authorize(Lock& lock, const GoogleOAuthCredentials& client, const QString& scope,
                                          std::stop_token stop)
{
    const std::shared_ptr<LoopbackOAuthCallback> listener = LoopbackOAuthCallback::start();
    // The browser sees only the challenge derived from the verifier. The verifier itself goes out
    // in the token request, so a code caught on its way back cannot be exchanged without it.
    const QString verifier = randomURLSafe(64);
    const QString challenge = pkceChallenge(verifier);
    const QString state = randomURLSafe(32);

    std::optional<QUrl> endpoint = webAddress(client.installed.auth_uri);
    if (!endpoint)
        throw GooglePhotosError::invalidCredentials();
    // A query or fragment in the client file's address is dropped, so the parameters below are the
    // only ones sent.
    endpoint->setQuery(QString());
    endpoint->setFragment(QString());
    // Offline access together with the consent prompt makes Google issue a refresh token even to a
    // user who has agreed before; without one the grant could not be renewed.
    const QByteArray query = encodeQuery({
        {QStringLiteral("client_id"), client.installed.client_id},
        {QStringLiteral("redirect_uri"), listener->redirectURI()},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    });
    const QString address = endpoint->toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment) +
                            QLatin1Char('?') + QString::fromLatin1(query);

    // The listener already runs when the browser opens, so a quick redirect is not missed. The
    // lock is released because the user may take long to answer.
    const auto [code, returnedState] = whileReleased(lock, [&] {
        environment_.urlOpener->open(address);
        return listener->waitForCode(state, stop);
    });
    // The state ties the redirect to this attempt; a code that comes with another state is never
    // exchanged.
    if (returnedState != state)
        throw GooglePhotosError::invalidState();

    // The redirect address must be the same text as in the browser request, or Google refuses the
    // exchange.
    Form form{
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), client.installed.client_id},
        {QStringLiteral("redirect_uri"), listener->redirectURI()},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
    };
    appendSecret(form, client);
    // There is no earlier refresh token to fall back on here: if the reply has none, the grant
    // works until it expires and validToken then reports it as not authorized.
    return tokenRequest(lock, form, client.installed.token_uri, std::nullopt, stop);
}

GoogleToken GooglePhotosClient::tokenRequest(Lock& lock, const Form& form, const QString& endpoint,
                                             const std::optional<QString>& priorRefresh, std::stop_token stop)
{
    const std::optional<QUrl> url = webAddress(endpoint);
    if (!url)
        throw GooglePhotosError::invalidCredentials();
    // A client file stored before its addresses were checked sends nothing in clear either.
    if (!isSecureEndpoint(*url))
        throw GooglePhotosError::insecureAddress(QStringLiteral("token_uri"));
    HttpRequest request;
    request.service = QStringLiteral("Google");
    request.method = "POST";
    request.url = url->toString(QUrl::FullyEncoded);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = encodeQuery(form);
    request.stop = stop;
    // The lock is released in here, so the arguments passed by reference must belong to the
    // caller's locals and not to the client's fields.
    const HttpResponse response = send(lock, request);
    validate(response);

    const QJsonValue reply = parseJson(response.body);
    // toObject() on a reply that is no object gives an empty one, so the lookup yields an
    // undefined value and the check below reports it.
    const QJsonValue accessToken = reply.toObject().value(QStringLiteral("access_token"));
    if (!reply.isObject() || !accessToken.isString())
        throw GooglePhotosError::api(QStringLiteral("No access token returned"));
    const QJsonValue refreshToken = reply[QStringLiteral("refresh_token")];
    const QJsonValue lifetime = reply[QStringLiteral("expires_in")];

    GoogleToken token;
    token.accessToken = accessToken.toString();
    // A refresh reply usually names no new refresh token. Keeping the prior one is what lets the
    // grant be renewed a second time.
    token.refreshToken = refreshToken.isString() ? std::optional(refreshToken.toString()) : priorRefresh;
    const double seconds =
        lifetime.isDouble() ? boundedSeconds(lifetime.toDouble(), kDefaultLifetimeSeconds) : kDefaultLifetimeSeconds;
    // Counts from the moment the reply was handled, in milliseconds so that fractions survive:
    // 3599 seconds adds 3,599,000 ms.
    token.expiresAt = environment_.clock->now().addMSecs(qint64(seconds * 1000));
    return token;
}

QString GooglePhotosClient::validAccessToken(Lock& lock, std::stop_token stop)
{
    return validToken(lock, token_, tokenKey, stop);
}

QString GooglePhotosClient::validYouTubeAccessToken(Lock& lock, std::stop_token stop)
{
    return validToken(lock, youtubeToken_, youtubeTokenKey, stop);
}

// `token` refers to the member for Photos or YouTube and `key` names its place in the vault; the
// two must belong together, or one grant would be stored over the other.
QString GooglePhotosClient::validToken(Lock& lock, std::optional<GoogleToken>& token, const char* key,
                                       std::stop_token stop)
{
    loadStoredStateIfNeeded();
    if (token && token->expiresAt > environment_.clock->now().addSecs(kRefreshMarginSeconds))
        return token->accessToken;
    // Reached with a token that is missing or about to expire; without a client and a refresh
    // token only a new authorization in the browser can help.
    if (!credentials_ || !token || !token->refreshToken)
        throw GooglePhotosError::notAuthorized();

    // Client and refresh token are copied because the request below releases the lock, and another
    // operation may change the members meanwhile.
    const GoogleOAuthCredentials client = *credentials_;
    const QString refreshToken = *token->refreshToken;
    Form form{
        {QStringLiteral("client_id"), client.installed.client_id},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
    };
    appendSecret(form, client);
    const GoogleToken fresh = tokenRequest(lock, form, client.installed.token_uri, refreshToken, stop);
    // Kept in memory even when the vault refuses it, so the next call needs no refresh.
    token = fresh;
    saveGrant(*environment_.vault, fresh, key);
    return fresh.accessToken;
}

// Reads only what memory lacks, so a newer grant in memory is not replaced by the stored one. The
// caller must hold the executor.
void GooglePhotosClient::loadStoredStateIfNeeded()
{
    KelvarroCredentialVault& vault = *environment_.vault;
    if (!credentials_) {
        if (const std::optional<QByteArray> data = vault.load(QString::fromLatin1(credentialsKey))) {
            // A stored client file that cannot be decoded leaves credentials_ empty, so
            // isConfigured answers false instead of throwing.
            try {
                credentials_ = GoogleOAuthCredentials::decode(*data);
            } catch (const JsonDecodeError&) {
            }
        }
    }
    if (!token_) {
        if (const std::optional<QByteArray> data = vault.load(QString::fromLatin1(tokenKey)))
            token_ = GoogleToken::decode(*data);
    }
    if (!youtubeToken_) {
        if (const std::optional<QByteArray> data = vault.load(QString::fromLatin1(youtubeTokenKey)))
            youtubeToken_ = GoogleToken::decode(*data);
    }
}

void GooglePhotosClient::saveToken()
{
    if (token_)
        saveGrant(*environment_.vault, *token_, tokenKey);
}

void GooglePhotosClient::saveYouTubeToken()
{
    if (youtubeToken_)
        saveGrant(*environment_.vault, *youtubeToken_, youtubeTokenKey);
}

// Returns on success and otherwise always throws, with the most precise error the reply allows: a
// disabled service with its activation address, Google's own message, or the raw body.
void GooglePhotosClient::validate(const HttpResponse& response)
{
    if (response.isSuccess())
        return;
    try {
        const QJsonValue reply = parseJson(response.body);
        const QJsonValue error = reply.toObject().value(QStringLiteral("error"));
        // Needs an error object. The token endpoint's form {"error": "invalid_grant"} holds a
        // string instead, so it falls through to the raw body at the end.
        if (reply.isObject() && error.isObject()) {
            const QJsonValue text = error[QStringLiteral("message")];
            const QString message = text.isString() ? text.toString() : QStringLiteral("Request failed");
            QStringList activationURLs;
            const QJsonValue details = error[QStringLiteral("details")];
            const QJsonArray list = details.toArray();
            // One entry that is not an object, as in [{...}, 5], makes the whole details list
            // count for nothing, and the error then carries just the message.
            const bool objects = details.isArray() && std::all_of(list.begin(), list.end(),
                                                                  [](const QJsonValue& v) { return v.isObject(); });
            if (objects) {
                for (const QJsonValue& detail : list) {
                    // A lookup in a missing or non-object value gives an undefined value, so
                    // entries without metadata need no check of their own.
                    const QJsonValue url = detail[QStringLiteral("metadata")][QStringLiteral("activationUrl")];
                    if (url.isString())
                        activationURLs.append(url.toString());
                }
            }
            // Only the first address counts, and it must be a web address; otherwise the user gets
            // the plain message. These throws leave the try block, since the handler takes
            // JsonDecodeError alone.
            if (!activationURLs.isEmpty() && webAddress(activationURLs.first()))
                throw GooglePhotosError::serviceDisabled(message, activationURLs.first());
            throw GooglePhotosError::api(message);
        }
    } catch (const JsonDecodeError&) {
    }
    // Reached when the body is not JSON or holds no error object, for example an HTML page from a
    // proxy.
    throw GooglePhotosError::api(QString::fromUtf8(response.body));
}

HttpResponse GooglePhotosClient::send(Lock& lock, const HttpRequest& request)
{
    // The lock is free only for the duration of the request, so other operations can run; it is
    // taken again before the response is used.
    return whileReleased(lock, [&] { return environment_.http->send(request); });
}

} // namespace kelvarro
