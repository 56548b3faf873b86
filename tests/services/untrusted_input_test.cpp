// What the clients take from outside: the user's client file, and replies of any size and form.

#include "CloudFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvarro {
namespace {

using testing::FakeProviders;
using testing::FakeReply;

class UntrustedInput : public CloudTest {
protected:
    void SetUp() override
    {
        providers.acceptAccessToken("seeded");
        // Grants that need no refresh, without a client file.
        storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", std::nullopt, clock.now().addSecs(86400)}, false);
        storeGoogleGrant(GooglePhotosClient::youtubeTokenKey, {"seeded", std::nullopt, clock.now().addSecs(86400)},
                         false);
        ASSERT_TRUE(QDir().mkpath(temporary.filePath("archive")));
    }

    QString archiveFile(const QString& name, const QByteArray& content)
    {
        const QString path = temporary.filePath("archive/" + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The user-facing message of what `operation` throws.
    template <typename Operation>
    static QString failure(Operation&& operation)
    {
        try {
            operation();
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return QStringLiteral("(nothing thrown)");
    }
};

// A client file that would send the client secret and the sign-in code in clear is refused before
// anything is stored or opened; the provider stand-in on the loopback stays allowed.
TEST_F(UntrustedInput, AClientFileWithAnAddressThatIsNotHttpsIsRefusedNamingTheField)
{
    const struct {
        const char* field;
        QString address;
    } cases[] = {
        {"token_uri", "http://oauth2.googleapis.com/token"},
        {"auth_uri", "http://accounts.google.com/o/oauth2/auth"},
        {"token_uri", "http://127.0.0.1.example.com/token"},
        {"auth_uri", "http://[::ffff:8.8.8.8]/auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QJsonObject file = QJsonDocument::fromJson(providers.googleClientFile()).object();
        QJsonObject installed = file["installed"].toObject();
        installed[QString::fromLatin1(c.field)] = c.address;
        file["installed"] = installed;
        EXPECT_EQ(failure([&] { makeGoogle()->importAndAuthorize(QJsonDocument(file).toJson()); }),
                  QStringLiteral("The Google client file's %1 is not an https address; Kelvarro sends the client "
                                 "secret and sign-in codes only over https.")
                      .arg(c.field));
        EXPECT_FALSE(stored(GooglePhotosClient::credentialsKey));
    }
    EXPECT_TRUE(browser.openedURLs().isEmpty());
    EXPECT_TRUE(providers.requests().isEmpty());

    // One stored before the addresses were checked sends no refresh in clear either.
    QJsonObject file = QJsonDocument::fromJson(providers.googleClientFile()).object();
    QJsonObject installed = file["installed"].toObject();
    installed["token_uri"] = "http://oauth2.googleapis.com/token";
    file["installed"] = installed;
    storeGoogleGrant(GooglePhotosClient::tokenKey, {"old", "refresh", clock.now().addSecs(-5)}, false);
    vault.save(QJsonDocument(file).toJson(), GooglePhotosClient::credentialsKey);
    EXPECT_EQ(failure([&] { makeGoogle()->createAlbum("A"); }),
              "The Google client file's token_uri is not an https address; Kelvarro sends the client secret and "
              "sign-in codes only over https.");
    EXPECT_TRUE(providers.requests().isEmpty());
}

// A 200 MB error page is read only up to the limit: the request fails naming who sent it, and the
// server is left with most of the page unsent.
TEST_F(UntrustedInput, AReplyPastTheLimitFailsTheRequestWithoutBeingRead)
{
    constexpr qint64 kPage = 200'000'000;
    const auto google = makeGoogle();
    const QString video = archiveFile("clip.mp4", "video");

    providers.enqueueReply("/v1/albums", {500, {}, {}, kPage});
    EXPECT_EQ(failure([&] { google->createAlbum("A"); }), "The reply of Google Photos was too large");
    providers.enqueueReply("/upload/youtube/v3/videos", {503, {}, {}, kPage});
    EXPECT_EQ(failure([&] { google->uploadToYouTube(video, "t", verifiedOf(video), {}); }),
              "The reply of YouTube was too large");

    auto flickr = makeFlickr();
    flickr->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
    providers.enqueueReply("/services/upload/", {200, {}, {}, kPage});
    const QString photo = archiveFile("a.jpg", "jpeg");
    EXPECT_EQ(failure([&] { flickr->uploadPrivate(photo, "a.jpg", verifiedOf(photo)); }),
              "The reply of Flickr was too large");

    // What the kernel's buffers took besides the limit, far from the three pages.
    EXPECT_LT(providers.generatedBytesSent(), 3 * 32'000'000);
}

// However long and however many lines a provider's error text has, the message shows one line of
// it of at most 300 characters.
TEST_F(UntrustedInput, ErrorTextsFromRepliesAreOneShortLine)
{
    const QString longText = QString("Backend\r\nError ").repeated(100);
    const QString clipped = QString("Backend Error ").repeated(22).left(299) + QChar(0x2026);
    const auto google = makeGoogle();
    const QString video = archiveFile("clip.mp4", "video");

    providers.enqueueReply(
        "/v1/albums", {500, QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", longText}}}}).toJson(), {}});
    EXPECT_EQ(failure([&] { google->createAlbum("A"); }), "Google Photos: " + clipped);
    providers.enqueueReply("/upload/youtube/v3/videos", {502, longText.toUtf8(), {}});
    EXPECT_EQ(failure([&] { google->uploadToYouTube(video, "t", verifiedOf(video), {}); }), "YouTube: " + clipped);

    auto flickr = makeFlickr();
    flickr->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
    providers.enqueueReply("/services/upload/", {500, longText.toUtf8(), {}});
    const QString photo = archiveFile("a.jpg", "jpeg");
    EXPECT_EQ(failure([&] { flickr->uploadPrivate(photo, "a.jpg", verifiedOf(photo)); }), "Flickr: " + clipped);
}

} // namespace
} // namespace kelvarro
