/*
 * Tests the Flickr sign-in from the typed key and secret to the access record in the vault,
 * against a fake provider and a browser the test controls. A sign-in asks for a request token,
 * opens the authorization page, waits for the redirect on a loopback address and exchanges the
 * verifier for the access. Each step can be made to fail through a queued reply, a stalled path or
 * an idle browser, and the tests then check what was stored and which later requests were never
 * sent. The clients come from the shared fixture and use its vault, clock and keychain, so a new
 * client sees what an earlier one stored.
 */
#include "CloudFixture.h"
#include "SignIns.h"

#include "platform/CancellationError.h"

#include <QUrl>
#include <QUrlQuery>

namespace kelvarro {
namespace {

using testing::FakeProviders;
using testing::FakeRequest;

// Signs in with the credentials the fake accepts, so that in the cancellation tests the stop token
// is the only thing that can end the sign-in early.
void authorize(FlickrClient& flickr, std::stop_token stop)
{
    flickr.configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret, stop);
}

// Keeps the order and any repeats, so comparing the list also catches a parameter that is extra,
// doubled or out of place.
QStringList names(const FakeRequest& request)
{
    QStringList list;
    for (const auto& pair : request.query)
        list.append(pair.first);
    return list;
}

class FlickrAuthorization : public CloudTest {};

TEST_F(FlickrAuthorization, ThreeLeggedFlowStoresTrimmedKeyAndAccess)
{
    const auto flickr = makeFlickr();
    // The fake recomputes and checks every signature with the trimmed secret.
    flickr->configureAndAuthorize("  " + FakeProviders::flickrKey + "\n", FakeProviders::flickrSecret + " \t");

    const FakeRequest requestToken = providers.requests("/services/oauth/request_token").first();
    EXPECT_EQ(names(requestToken),
              QStringList({"oauth_callback", "oauth_consumer_key", "oauth_nonce", "oauth_signature",
                           "oauth_signature_method", "oauth_timestamp", "oauth_version"}));
    // The port differs from run to run, so it is taken from the address itself; the comparison
    // then pins the scheme, the loopback host and the path around it.
    const QString callback = *requestToken.queryValue("oauth_callback");
    EXPECT_EQ(callback, "http://127.0.0.1:" + QString::number(QUrl(callback).port()) + "/flickr/callback");

    // An assertion that ends the test, since first() on an empty list is not allowed.
    ASSERT_EQ(browser.openedURLs().size(), 1);
    EXPECT_EQ(browser.openedURLs().first(),
              providers.baseURL() + "/services/oauth/authorize?oauth_token=72157-request-1&perms=write");
    EXPECT_TRUE(browser.visits().at(0).body.contains("Kelvarro is authorized for Flickr."));

    const FakeRequest accessToken = providers.requests("/services/oauth/access_token").first();
    // The token exchanged is the one from the first reply, and the verifier the one the redirect
    // brought back.
    EXPECT_EQ(accessToken.queryValue("oauth_token"), "72157-request-1");
    EXPECT_EQ(accessToken.queryValue("oauth_verifier"), "verifier-1");

    EXPECT_EQ(stored(FlickrClient::credentialsKey), R"({"key":"fake-flickr-key","secret":"fake-flickr-secret"})");
    const FlickrAccess access = FlickrAccess::decode(stored(FlickrClient::accessKey).value()).value();
    EXPECT_EQ(access.token, "72157-access-1");
    EXPECT_EQ(access.secret, "access-secret-1");
    EXPECT_EQ(access.userID, FakeProviders::flickrUserID);
    EXPECT_EQ(access.username, "kelvarro tester");
    EXPECT_TRUE(flickr->isAuthorized());
}

TEST_F(FlickrAuthorization, BlankKeyOrSecretChangesNothing)
{
    const auto flickr = makeFlickr();
    // Whitespace alone counts as blank, because the check is made on the trimmed text.
    EXPECT_EQ(messageOf<FlickrError>([&] { flickr->configureAndAuthorize(" \n\t", "secret"); }),
              "Enter both the Flickr API key and secret.");
    EXPECT_EQ(thrown<FlickrError>([&] { flickr->configureAndAuthorize("key", " "); }).value().kind(),
              FlickrError::Kind::invalidCredentials);
    // Not even a read of the keychain: the check comes before anything else, so credentials stored
    // earlier survive a blank entry.
    EXPECT_TRUE(keychain.calls().empty());
    EXPECT_TRUE(providers.requests().isEmpty());
}

TEST_F(FlickrAuthorization, RefusedOrIncompleteTokenRepliesFail)
{
    // A wrong secret: the fake's own signature check refuses it, and its reply is the message.
    EXPECT_EQ(messageOf<FlickrError>([&] { makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, "wrong"); }),
              "Flickr: oauth_problem=signature_invalid");
    // The credentials typed stay stored even so.
    EXPECT_EQ(stored(FlickrClient::credentialsKey), R"({"key":"fake-flickr-key","secret":"wrong"})");

    // A reply without its token or secret is named by what it lacks: what it holds may be a secret.
    const auto authorizeFails = [&] {
        // A new client for each attempt, so nothing a failed one held in memory can affect the
        // next.
        return messageOf<FlickrError>(
            [&] { makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret); });
    };
    // A queued reply answers the next request to its path and is then used up; the other steps of
    // the sign-in get the fake's normal answers.
    providers.enqueueReply("/services/oauth/request_token", {200, "oauth_token=t&extra=1", {}});
    EXPECT_EQ(authorizeFails(), "Flickr: The request-token reply has no oauth_token_secret");
    // Without a request token and its secret there is no page to open, so the sign-in stops before
    // the browser.
    EXPECT_TRUE(browser.openedURLs().isEmpty());
    providers.enqueueReply("/services/oauth/access_token", {200, "oauth_token_secret=s3cr3t&user_nsid=1", {}});
    // The reply did hold the secret s3cr3t. The comparison is exact, so the message cannot have
    // let it out.
    EXPECT_EQ(authorizeFails(), "Flickr: The access-token reply has no oauth_token");
    providers.enqueueReply("/services/oauth/access_token", {200, "fullname=A", {}});
    EXPECT_EQ(authorizeFails(), "Flickr: The access-token reply has no oauth_token and oauth_token_secret");
    // Holds for all the attempts above, including those that got as far as the exchange.
    EXPECT_FALSE(stored(FlickrClient::accessKey));
}

TEST_F(FlickrAuthorization, AccessWithoutUserFacts)
{
    // The id is absent and the name is empty; both are left out of the record, so an empty name is
    // treated like none.
    providers.setFlickrUser(std::nullopt, QString());
    makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
    const QByteArray access = stored(FlickrClient::accessKey).value();
    EXPECT_FALSE(access.contains("username") || access.contains("userID")) << access.toStdString();
    EXPECT_EQ(FlickrAccess::decode(access)->token, "72157-access-1");
}

// The time a user became the account held survives authorizing that user again; another user, or
// one whose access named none, starts anew.
TEST_F(FlickrAuthorization, AccessRecordsWhenItsUserBecameTheAccount)
{
    const auto since = [&] { return FlickrAccess::decode(stored(FlickrClient::accessKey).value())->accountSince; };
    const QDateTime first = clock.now();
    makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
    EXPECT_EQ(since(), first);

    // A minute later the same user signs in again, and the record keeps the first time instead of
    // the new one.
    clock.set(first.addSecs(60));
    makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
    EXPECT_EQ(since(), first);

    // Another user at 120 s, then nobody named at 180 s and again at 240 s. The second unnamed one
    // is needed: two accesses without a user must not be taken for the same account.
    const std::vector<std::optional<QString>> users{QStringLiteral("99999999@N00"), std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < users.size(); ++i) {
        clock.set(first.addSecs(120 + 60 * qint64(i)));
        providers.setFlickrUser(users[i], std::nullopt);
        makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
        EXPECT_EQ(since(), clock.now()) << i;
    }
}

// The request token is on the authorization page's address, which another local user can read:
// its approval and its forgeries go unheard, the user's own forgery with another token is told
// the sign-in did not complete, and the verifier exchanged is the one of the user's redirect.
TEST_F(FlickrAuthorization, OnlyTheUsersOwnBrowserCompletesTheSignIn)
{
    QString why;
    const std::optional<testing::CurlBrowser> stranger = testing::CurlBrowser::ofAnotherUser(why);
    if (!stranger)
        GTEST_SKIP() << why.toStdString();
    std::vector<testing::CurlBrowser::Fetch> strangers;
    testing::CurlBrowser::Fetch forged{};
    // Runs with the page's address before the user's browser loads it, so the stranger's approval
    // and forgery reach the listener first. A sign-in that took the first redirect to arrive would
    // end with the wrong verifier.
    browser.setBeforeVisit([&](const QString& address) {
        const QString token = QUrlQuery(QUrl(address)).queryItemValue("oauth_token", QUrl::FullyDecoded);
        const QString callback =
            *providers.requests("/services/oauth/request_token").first().queryValue("oauth_callback");
        strangers.push_back(stranger->get(address));
        strangers.push_back(stranger->get(callback + "?oauth_token=" + token + "&oauth_verifier=forged"));
        forged = testing::CurlBrowser::ofThisUser().get(callback + "?oauth_token=other&oauth_verifier=forged");
    });

    makeFlickr()->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);

    const std::vector<testing::PlayingBrowser::Visit> visits = browser.visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_TRUE(visits[0].body.contains("Kelvarro is authorized for Flickr."));
    ASSERT_EQ(strangers.size(), 2u);
    expectOnlyTheForgeryAnswered(strangers, forged, "The Flickr sign-in did not complete.");
    // The stranger's approval and the user's own.
    EXPECT_EQ(providers.requests("/services/oauth/authorize").size(), 2);
    // Taken from the user's redirect instead of a fixed text, because the stranger's approval
    // before it may have used up a verifier.
    const QString ourVerifier =
        QUrlQuery(QUrl(visits[0].redirects.value(0))).queryItemValue("oauth_verifier", QUrl::FullyDecoded);
    const QList<FakeRequest> exchanges = providers.requests("/services/oauth/access_token");
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].queryValue("oauth_verifier"), ourVerifier);
    EXPECT_EQ(FlickrAccess::decode(stored(FlickrClient::accessKey).value())->token, "72157-access-1");
}

// Cancel ends the access-token request that follows the redirect too; no access is stored.
TEST_F(FlickrAuthorization, CancellingEndsTheTokenExchange)
{
    // The fake holds this reply back, so the exchange is still under way when the cancel comes.
    providers.stall("/services/oauth/access_token");
    const auto flickr = makeFlickr();
    PendingSignIn signIn([&](std::stop_token stop) { authorize(*flickr, stop); },
                         [&] { return !providers.requests("/services/oauth/access_token").isEmpty(); });
    // A cancel during a request gives the plain cancellation message; during the wait for the
    // redirect, as in the next test, it gives the callback error.
    EXPECT_EQ(signIn.cancel(providers), CancellationError().message());
    EXPECT_FALSE(stored(FlickrClient::accessKey));
    EXPECT_FALSE(flickr->isAuthorized());
}

TEST_F(FlickrAuthorization, CancellingTheRedirectWaitFailsWithTheCallbackError)
{
    // The browser notes the address but does not visit it, so no redirect comes and the sign-in
    // stays in its wait.
    browser.setIdle(true);
    const auto flickr = makeFlickr();
    PendingSignIn signIn([&](std::stop_token stop) { authorize(*flickr, stop); },
                         [&] { return !browser.openedURLs().isEmpty(); });
    EXPECT_EQ(signIn.cancel(providers), "Flickr's local authorization callback failed.");
    EXPECT_TRUE(providers.requests("/services/oauth/access_token").isEmpty());
}

} // namespace
} // namespace kelvarro
