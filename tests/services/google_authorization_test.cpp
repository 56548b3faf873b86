/*
 * Tests the Google sign-in for Photos and YouTube, the refreshing of the tokens it brings and the
 * errors made from Google's replies. A sign-in stores the imported client file, opens the browser
 * with a state and a code challenge, waits for a redirect to the loopback listener and exchanges
 * its code for a token. Photos and YouTube share the client file but hold separate grants under
 * separate keys. The token tests skip the browser: they put a grant into the vault and let an
 * album call decide whether to use, refresh or refuse it. The last group needs no provider, as it
 * checks a function of the response alone.
 */
#include "CloudFixture.h"
#include "SignIns.h"

#include "platform/CancellationError.h"
#include "platform/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace kelvarro {
namespace {

using testing::FakeReply;
using testing::FakeRequest;

// Works for a query as well as a form. It keeps order and repeats, so a comparison also shows
// anything sent too much.
QStringList names(const QList<QPair<QString, QString>>& pairs)
{
    QStringList list;
    for (const auto& pair : pairs)
        list.append(pair.first);
    return list;
}

class GoogleAuthorization : public CloudTest {};

TEST_F(GoogleAuthorization, ImportAuthorizesInTheBrowserWithPkceAndStoresClientAndGrant)
{
    const auto google = makeGoogle();
    const QByteArray clientFile = providers.googleClientFile();
    google->importAndAuthorize(clientFile);

    ASSERT_EQ(browser.openedURLs().size(), 1);
    const QString opened = browser.openedURLs().first();
    EXPECT_TRUE(opened.startsWith(providers.baseURL() + "/o/oauth2/auth?"));
    const FakeRequest authorization = providers.requests("/o/oauth2/auth").first();
    EXPECT_EQ(names(authorization.query),
              QStringList({"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "state",
                           "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(authorization.queryValue("scope"), GooglePhotosClient::photosScope);
    // Offline access is what makes Google issue a refresh token, and asking for consent makes it
    // do so again for a user who has already approved.
    EXPECT_EQ(authorization.queryValue("access_type"), "offline");
    EXPECT_EQ(authorization.queryValue("prompt"), "consent");
    EXPECT_EQ(authorization.queryValue("state")->size(), 32);
    // The challenge is a SHA-256 hash of 32 bytes in Base64 without padding, which takes 43
    // characters.
    EXPECT_EQ(authorization.queryValue("code_challenge")->size(), 43);
    // Kept for the comparison with the token request below: OAuth requires the same address, port
    // included, in both.
    const QString redirectURI = *authorization.queryValue("redirect_uri");
    EXPECT_TRUE(redirectURI.startsWith("http://127.0.0.1:") && redirectURI.endsWith("/oauth/callback"));

    const std::vector<testing::PlayingBrowser::Visit> visits = browser.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].status, 200);
    EXPECT_TRUE(visits[0].body.contains("Kelvarro is authorized."));

    // The fake's token endpoint checked code, redirect address, client and verifier itself.
    const QList<QPair<QString, QString>> form = providers.requests("/token").first().form();
    EXPECT_EQ(names(form),
              QStringList({"code", "client_id", "redirect_uri", "grant_type", "code_verifier", "client_secret"}));
    // The positions follow the list of names just compared: 2 is redirect_uri and 4 is
    // code_verifier. A change of order there has to be made here too.
    EXPECT_EQ(form[2].second, redirectURI);
    // PKCE allows a verifier of 43 to 128 characters.
    EXPECT_EQ(form[4].second.size(), 64);

    // Byte for byte as imported, not written anew from the parsed fields.
    EXPECT_EQ(stored(GooglePhotosClient::credentialsKey), clientFile);
    const std::optional<GoogleToken> token = GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value());
    ASSERT_TRUE(token);
    EXPECT_EQ(token->accessToken, "access-1");
    EXPECT_EQ(token->refreshToken, "refresh-1");
    // The clock stands still during the sign-in, so the time is exact. It is one second short of
    // the hour assumed for a reply without a lifetime, which shows that the reply's own value was
    // used.
    EXPECT_EQ(token->expiresAt, clock.now().addSecs(3599));
    EXPECT_TRUE(google->isAuthorized());
    // The YouTube grant is separate; signing in for Photos must not count for it.
    EXPECT_FALSE(google->isYouTubeAuthorized());
}

TEST_F(GoogleAuthorization, ClientFileWithoutSecretSendsNone)
{
    // The field has to be missing, not sent empty, when the client file has no secret.
    makeGoogle()->importAndAuthorize(providers.googleClientFile(false));
    EXPECT_EQ(names(providers.requests("/token").first().form()),
              QStringList({"code", "client_id", "redirect_uri", "grant_type", "code_verifier"}));
}

// A redirect with a state other than the one sent is not this sign-in's: the browser is told so,
// and the wait goes on for the real one until the user cancels. No code is exchanged.
TEST_F(GoogleAuthorization, AForeignStateIsToldAndLeavesTheWaitToTheRealRedirect)
{
    providers.setAuthorizationState(QStringLiteral("forged"));
    const auto google = makeGoogle();
    // The sign-in has to run beside the test: no redirect will complete it, and it ends only when
    // the test cancels it.
    PendingSignIn signIn([&](std::stop_token stop) { google->importAndAuthorize(providers.googleClientFile(), stop); },
                         [&] { return !browser.openedURLs().isEmpty(); });
    const std::vector<testing::PlayingBrowser::Visit> visits = browser.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_TRUE(visits[0].body.contains("The sign-in did not complete.")) << visits[0].body.toStdString();
    // The success page has this word in its text, so its absence rules out a page that says both.
    EXPECT_FALSE(visits[0].body.contains("authorized"));
    // The callback error, not a token error: the foreign redirect left the sign-in waiting, and it
    // was the cancel that ended it.
    EXPECT_EQ(signIn.cancel(providers), "The local OAuth callback failed.");
    EXPECT_TRUE(providers.requests("/token").isEmpty());
    EXPECT_FALSE(stored(GooglePhotosClient::tokenKey));
}

// Another local user reads the authorization address (a browser's command line is public in /proc)
// and delivers its own account's redirect first, with our state, then forged ones: none is heard.
// A forgery of the user's own with another state is told the sign-in did not complete. The user's
// redirect then completes it, and the grant stored is the one its code brought.
TEST_F(GoogleAuthorization, OnlyTheUsersOwnBrowserCompletesTheSignIn)
{
    QString why;
    const std::optional<testing::CurlBrowser> stranger = testing::CurlBrowser::ofAnotherUser(why);
    if (!stranger)
        GTEST_SKIP() << why.toStdString();
    std::vector<testing::CurlBrowser::Fetch> strangers;
    testing::CurlBrowser::Fetch forged{};
    // Called with the page's address before the user's own browser loads it, so all of these
    // requests come first. State and callback are both readable in the address, which is why a
    // matching state alone must not be enough.
    browser.setBeforeVisit([&](const QString& address) {
        const QUrlQuery query{QUrl(address)};
        const QString callback = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        strangers.push_back(stranger->get(address)); // signed in to its own account, approved at once
        strangers.push_back(stranger->get(callback + "?code=4/stranger&state=" + state));
        strangers.push_back(stranger->get(callback + "?code=x&state=y"));
        // The same forged query as the stranger's last one, but from the user's own account. That
        // one gets an answer, which shows that it is the sender that silences the others and not
        // the query.
        forged = testing::CurlBrowser::ofThisUser().get(callback + "?code=x&state=y");
    });

    makeGoogle()->importAndAuthorize(providers.googleClientFile());

    const std::vector<testing::PlayingBrowser::Visit> visits = browser.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_TRUE(visits[0].body.contains("Kelvarro is authorized."));
    ASSERT_EQ(strangers.size(), 3u);
    expectOnlyTheForgeryAnswered(strangers, forged, "The sign-in did not complete.");

    // The stranger's approval made a code too; only ours was exchanged.
    EXPECT_EQ(providers.requests("/o/oauth2/auth").size(), 2);
    // The stranger's approval took a code before ours, so the expected code is read from the
    // user's redirect and not assumed.
    const QString ourCode = QUrlQuery(QUrl(visits[0].redirects.value(0))).queryItemValue("code", QUrl::FullyDecoded);
    const QList<testing::FakeRequest> exchanges = providers.requests("/token");
    // One exchange in all: a stranger's code must not even be tried.
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].form().value(0), (QPair<QString, QString>("code", ourCode)));
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->accessToken, "access-1");
}

// The user declines on Google's page: the browser says so, and nothing is exchanged or stored.
TEST_F(GoogleAuthorization, ARefusalIsShownAsOneAndFailsWithTheCallbackError)
{
    // Puts a refusal in place of the code but keeps the state. With the right state the redirect
    // does belong to this sign-in, so it ends the wait at once, unlike a foreign state, which
    // leaves it running.
    browser.setRedirectFilter([](const QString& address) {
        QUrl url(address);
        QUrlQuery query(url);
        const QString state = query.queryItemValue("state");
        url.setQuery("error=access_denied&state=" + state);
        return url.toString();
    });
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { makeGoogle()->importAndAuthorize(providers.googleClientFile()); }),
              "The local OAuth callback failed.");
    EXPECT_TRUE(providers.requests("/token").isEmpty());
    EXPECT_FALSE(stored(GooglePhotosClient::tokenKey));
    const std::vector<testing::PlayingBrowser::Visit> visits = browser.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(
        visits[0].body,
        "<html><body><h2>The sign-in did not complete.</h2><p>Return to Kelvarro and try again.</p></body></html>");
}

TEST_F(GoogleAuthorization, BadClientFiles)
{
    // The base for the broken files below: each differs from a good one in one respect, so each
    // error has one cause.
    QJsonObject installed = QJsonDocument::fromJson(providers.googleClientFile()).object()["installed"].toObject();
    const QByteArray web = QJsonDocument(QJsonObject{{"web", installed}}).toJson();
    QJsonObject foreign = installed;
    foreign["client_id"] = "123.example.com";
    QJsonObject badAddress = installed;
    badAddress["auth_uri"] = "not a url";
    const QByteArray badAddressFile = QJsonDocument(QJsonObject{{"installed", badAddress}}).toJson();

    // The same fields under "web" fail while the JSON is decoded, since the object "installed" is
    // missing. The foreign client id after it decodes well and is refused for its content, hence
    // the different type of error.
    EXPECT_THROW(makeGoogle()->importAndAuthorize(web), JsonDecodeError);
    EXPECT_EQ(messageOf<GooglePhotosError>([&] {
                  makeGoogle()->importAndAuthorize(QJsonDocument(QJsonObject{{"installed", foreign}}).toJson());
              }),
              "The selected JSON is not a Google desktop OAuth client file.");
    // Neither of the two files refused so far replaced or created a stored client.
    EXPECT_FALSE(stored(GooglePhotosClient::credentialsKey));

    // Stored, then refused before the browser opens.
    EXPECT_EQ(thrown<GooglePhotosError>([&] { makeGoogle()->importAndAuthorize(badAddressFile); }).value().kind(),
              GooglePhotosError::Kind::invalidCredentials);
    EXPECT_EQ(stored(GooglePhotosClient::credentialsKey), badAddressFile);
    // For all three files: a bad address is found before there is anything to open.
    EXPECT_TRUE(browser.openedURLs().isEmpty());
}

TEST_F(GoogleAuthorization, VaultRefusalStopsBeforeTheBrowser)
{
    // Both ways of writing are refused, so the test does not depend on whether the vault adds an
    // item or updates one.
    keychain.inject(MemoryKeychain::Operation::add, KeychainStatus::failure(-61, "denied"));
    keychain.inject(MemoryKeychain::Operation::update, KeychainStatus::failure(-61, "denied"));
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { makeGoogle()->importAndAuthorize(providers.googleClientFile()); }),
              "The OAuth credential could not be stored in the keyring.");
    // The client file is stored before the browser opens, so the user is not sent through a
    // sign-in when the keyring is already refusing.
    EXPECT_TRUE(browser.openedURLs().isEmpty());
}

TEST_F(GoogleAuthorization, YouTubeNeedsTheClientFileAndThenGetsItsOwnGrant)
{
    // YouTube has no client file of its own, and without the one from Photos it can only say what
    // to do first.
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { makeGoogle()->authorizeYouTube(); }),
              "Google Photos: Configure Google Photos OAuth once first; Kelvarro will reuse that Google desktop "
              "client for YouTube.");

    makeGoogle()->importAndAuthorize(providers.googleClientFile());
    const auto restarted = makeGoogle(); // loads the client file from the vault
    restarted->authorizeYouTube();
    EXPECT_EQ(providers.requests("/o/oauth2/auth").last().queryValue("scope"), GooglePhotosClient::youtubeScope);
    // The second token the fake gives out. The Photos grant still has the first, so neither
    // sign-in wrote over the other.
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::youtubeTokenKey).value())->accessToken, "access-2");
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->accessToken, "access-1");
    EXPECT_TRUE(restarted->isYouTubeAuthorized());
}

TEST_F(GoogleAuthorization, TokenReplies)
{
    // No "expires_in": an hour.
    providers.enqueueReply("/token", {200, R"({"access_token":"a","refresh_token":"r"})", {}});
    makeGoogle()->importAndAuthorize(providers.googleClientFile());
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->expiresAt, clock.now().addSecs(3600));

    // A lifetime out of all reason is held between none and an hour.
    const std::pair<const char*, int> lifetimes[] = {{"1e300", 3600}, {"-5", 0}};
    // 1e300 is cut down to 3600 and -5 raised to 0. Without the limits the first would not fit an
    // integer type and the second would set an expiry before the token was received.
    for (const auto& [lifetime, seconds] : lifetimes) {
        SCOPED_TRACE(lifetime);
        providers.enqueueReply("/token",
                               {200, R"({"access_token":"a","expires_in":)" + QByteArray(lifetime) + "}", {}});
        makeGoogle()->importAndAuthorize(providers.googleClientFile());
        EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->expiresAt,
                  clock.now().addSecs(seconds));
    }

    // Valid JSON and status 200, but no access token: success of the request alone is not enough.
    providers.enqueueReply("/token", {200, R"({"token_type":"Bearer"})", {}});
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { makeGoogle()->importAndAuthorize(providers.googleClientFile()); }),
              "Google Photos: No access token returned");
}

TEST_F(GoogleAuthorization, CancellingTheRedirectWaitFailsWithTheCallbackError)
{
    // The address is noted but not visited, so the sign-in stays at its wait for the redirect.
    browser.setIdle(true);
    const auto google = makeGoogle();
    PendingSignIn signIn([&](std::stop_token stop) { google->importAndAuthorize(providers.googleClientFile(), stop); },
                         [&] { return !browser.openedURLs().isEmpty(); });
    EXPECT_EQ(signIn.cancel(providers), "The local OAuth callback failed.");
}

// Cancel ends the code exchange that follows the redirect too; nothing is stored.
TEST_F(GoogleAuthorization, CancellingEndsTheCodeExchange)
{
    // The fake accepts the request and withholds the reply, so the cancel meets the exchange while
    // it is running. The redirect has been received by then, and the error is the cancellation
    // itself instead of the callback error.
    providers.stall("/token");
    const auto google = makeGoogle();
    PendingSignIn signIn([&](std::stop_token stop) { google->importAndAuthorize(providers.googleClientFile(), stop); },
                         [&] { return !providers.requests("/token").isEmpty(); });
    EXPECT_EQ(signIn.cancel(providers), CancellationError().message());
    EXPECT_FALSE(stored(GooglePhotosClient::tokenKey));
}

TEST_F(GoogleAuthorization, APendingAuthorizationDoesNotHoldUpAnAlbum)
{
    // A Photos grant good for another hour, so the album call below needs no token request and
    // depends on nothing the pending sign-in could deliver.
    storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", QString("refresh-seeded"), clock.now().addSecs(3600)});
    providers.acceptAccessToken("seeded");
    browser.setIdle(true);
    const auto google = makeGoogle();
    PendingSignIn signIn([&](std::stop_token stop) { google->authorizeYouTube(stop); },
                         [&] { return !browser.openedURLs().isEmpty(); });
    // Runs on the same client while the YouTube sign-in is still waiting. The cancel comes only
    // after this line, so a lock held during the wait would leave both sides waiting for each
    // other.
    EXPECT_EQ(google->createAlbum("Trip"), "album-1");
    EXPECT_EQ(signIn.cancel(providers), "The local OAuth callback failed.");
}

// These tests write grants straight into the vault, which lets them choose the expiry to the
// second.
class GoogleTokens : public CloudTest {};

TEST_F(GoogleTokens, RefreshedFromSixtySecondsBeforeExpiryOn)
{
    providers.acceptAccessToken("seeded");
    providers.acceptRefreshToken("refresh-seeded");
    // With 61 seconds left the token is still used. With 60, below, it is refreshed first. The
    // margin keeps a token from running out on its way to Google.
    storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", QString("refresh-seeded"), clock.now().addSecs(61)});
    makeGoogle()->createAlbum("A");
    EXPECT_TRUE(providers.requests("/token").isEmpty());
    EXPECT_EQ(providers.requests("/v1/albums").last().header("Authorization"), "Bearer seeded");

    storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", QString("refresh-seeded"), clock.now().addSecs(60)});
    // A new client, so that it loads the grant just stored and does not go on with one already in
    // memory.
    makeGoogle()->createAlbum("B");
    // value(0) gives an empty request if there was none, so a missing refresh fails the
    // comparisons without a crash.
    const QList<QPair<QString, QString>> form = providers.requests("/token").value(0).form();
    EXPECT_EQ(names(form), QStringList({"client_id", "refresh_token", "grant_type", "client_secret"}));
    EXPECT_EQ(providers.requests("/v1/albums").last().header("Authorization"), "Bearer access-1");
    // The refresh reply has no refresh token: the previous one is kept.
    const GoogleToken refreshed = GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value()).value();
    EXPECT_EQ(refreshed.accessToken, "access-1");
    EXPECT_EQ(refreshed.refreshToken, "refresh-seeded");
}

TEST_F(GoogleTokens, RefusedRefreshKeepsTheStoredTokenAndIsTriedAgain)
{
    // Expired five seconds ago, with a refresh token the fake was never told to accept.
    const GoogleToken expired{"old", QString("revoked"), clock.now().addSecs(-5)};
    storeGoogleGrant(GooglePhotosClient::tokenKey, expired);
    const auto google = makeGoogle();
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->createAlbum("A"); }),
              R"(Google Photos: {"error":"invalid_grant","error_description":"Bad Request"})");
    // A refusal may pass, so the old grant is left as it was, down to the byte.
    EXPECT_EQ(stored(GooglePhotosClient::tokenKey), expired.encoded());
    EXPECT_THROW(google->createAlbum("A"), GooglePhotosError);
    // One request for each call: the client does not remember the refusal, and a later try can
    // succeed without a restart.
    EXPECT_EQ(providers.requests("/token").size(), 2);
    // The refresh comes before the album request, which is not sent with a token known to be
    // expired.
    EXPECT_TRUE(providers.requests("/v1/albums").isEmpty());
}

TEST_F(GoogleTokens, RefreshedTokenTheVaultRefusedStillServesTheNextCall)
{
    providers.acceptRefreshToken("refresh-seeded");
    storeGoogleGrant(GooglePhotosClient::tokenKey, {"old", QString("refresh-seeded"), clock.now().addSecs(-5)});
    const auto google = makeGoogle();
    // Set only after the grant was stored, since storing it goes through the same keychain and
    // would have been refused too.
    keychain.inject(MemoryKeychain::Operation::update, KeychainStatus::failure(-61, "denied"));
    keychain.inject(MemoryKeychain::Operation::add, KeychainStatus::failure(-61, "denied"));
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->createAlbum("A"); }),
              "The OAuth credential could not be stored in the keyring.");
    // The new token was kept in memory although it could not be saved, so this has to be the same
    // client; a new one would find only the expired grant in the vault.
    EXPECT_EQ(google->createAlbum("A"), "album-1");
    EXPECT_EQ(providers.requests("/token").size(), 1);
}

TEST_F(GoogleTokens, MissingOrUnrefreshableGrantIsNotAuthorized)
{
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { makeGoogle()->createAlbum("A"); }),
              "Google Photos is not authorized.");
    // Expired and without a refresh token, which leaves nothing to renew it with. The user is told
    // the same as with no grant at all.
    storeGoogleGrant(GooglePhotosClient::youtubeTokenKey, {"old", std::nullopt, clock.now().addSecs(-5)});
    EXPECT_EQ(messageOf<GooglePhotosError>([&] {
                  // The path does not exist, yet the error is about the sign-in: the grant is
                  // checked before the file is touched.
                  makeGoogle()->uploadToYouTube("/nonexistent.mov", "t", {QString(64, 'a'), 5}, {});
              }),
              "YouTube is not authorized.");
}

TEST_F(GoogleTokens, ServiceDisabledCarriesTheActivationAddress)
{
    providers.acceptAccessToken("seeded");
    storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", std::nullopt, clock.now().addSecs(3600)});
    // The first entry of the details has no metadata; the search has to go on to the second to
    // find the address.
    providers.enqueueReply(
        "/v1/albums",
        {403,
         R"({"error":{"code":403,"message":"Photos Library API has not been used in project 1.","status":"PERMISSION_DENIED",
             "details":[{"@type":"type.googleapis.com/google.rpc.Help"},
                        {"@type":"type.googleapis.com/google.rpc.ErrorInfo","metadata":{"activationUrl":"https://console.developers.google.com/apis/api/photoslibrary.googleapis.com/overview?project=1"}}]}})",
         {}});
    // The kind and the address are carried apart from the text, so a caller can offer the address
    // without taking the message to pieces.
    const GooglePhotosError error = thrown<GooglePhotosError>([&] { makeGoogle()->createAlbum("A"); }).value();
    EXPECT_EQ(error.kind(), GooglePhotosError::Kind::serviceDisabled);
    EXPECT_EQ(error.activationURL(),
              "https://console.developers.google.com/apis/api/photoslibrary.googleapis.com/overview?project=1");
    EXPECT_EQ(error.message(), "Google Photos Library API is disabled for this OAuth project. Enable it, wait a few "
                               "minutes, then retry Catch Up.");
}

// One reply and the message it must fail with. An absent message means that the reply is accepted.
struct ValidateCase {
    long status;
    const char* body;
    std::optional<QString> message; // none: accepted
};

// Shows a case as its status and message, for instance "401 Google Photos: Request failed", in
// place of raw bytes.
void PrintTo(const ValidateCase& c, std::ostream* os)
{
    *os << c.status << ' ' << (c.message ? c.message->toStdString() : std::string("accepted"));
}

// Without the cloud fixture: validate is static and looks at the response alone, so neither vault
// nor fake is needed.
class GoogleValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(GoogleValidate, AcceptsOnlySuccessAndNamesGooglesMessage)
{
    HttpResponse response;
    response.status = GetParam().status;
    response.body = GetParam().body;
    if (!GetParam().message) {
        EXPECT_NO_THROW(GooglePhotosClient::validate(response));
        return;
    }
    const GooglePhotosError error = thrown<GooglePhotosError>([&] { GooglePhotosClient::validate(response); }).value();
    // Also for the 403 cases: without a usable activation address a 403 is an ordinary API error
    // and not a disabled service.
    EXPECT_EQ(error.kind(), GooglePhotosError::Kind::api);
    EXPECT_EQ(error.message(), *GetParam().message);
}

// 299 shows that the whole 2xx range passes. A body without an error object is shown whole, with
// U+FFFD for bytes that are not UTF-8; an error object gives its message, or "Request failed" if
// it has none. In the last case the number 1 among the details makes the whole list unusable, so
// the valid address after it is not picked up.
INSTANTIATE_TEST_SUITE_P(
    Replies, GoogleValidate,
    ::testing::Values(
        ValidateCase{200, "", std::nullopt}, ValidateCase{299, "x", std::nullopt},
        ValidateCase{500, "<html>\xff</html>", QString::fromUtf8("Google Photos: <html>\uFFFD</html>")},
        ValidateCase{400, R"({"error":"invalid_grant"})", R"(Google Photos: {"error":"invalid_grant"})"},
        ValidateCase{400, R"({"error":{"message":"Bad title"}})", "Google Photos: Bad title"},
        ValidateCase{401, R"({"error":{"code":401}})", "Google Photos: Request failed"},
        ValidateCase{403, R"({"error":{"message":"m","details":[{"metadata":{"activationUrl":"not a url"}}]}})",
                     "Google Photos: m"},
        ValidateCase{403, R"({"error":{"message":"m","details":[1,{"metadata":{"activationUrl":"https://x"}}]}})",
                     "Google Photos: m"}));

} // namespace
} // namespace kelvarro
