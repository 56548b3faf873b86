#ifdef KELVARRO_BENCH_PATH

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "storage/CredentialVault.h"
#include "support/FakeProviders.h"
#include "support/QtPrinters.h"
#include "support/SecretServiceSession.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kelvarro {
namespace {

using testing::FakeProviders;

// The driver's authorize commands with the real vault on the private keyring, the fake providers
// and curl as the browser: it follows the provider's redirect back to the loopback listener.
class AuthorizeCommand : public SecretServiceTest {
protected:
    struct Outcome {
        int exitCode;
        QByteArray lastLine;
    };

    Outcome run(QStringList arguments)
    {
        arguments << "--home" << home.path() << "--support" << home.path() << "--browser" << "curl -sSL -o /dev/null";
        QProcess process;
        process.start(QStringLiteral(KELVARRO_BENCH_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        return {process.exitCode(), lines.last()};
    }

    // What the vault item holds now, read afresh from the keyring.
    std::optional<QByteArray> stored(const char* key)
    {
        KelvarroCredentialVault vault(Keychain::standard());
        return vault.load(QString::fromLatin1(key));
    }

    FakeProviders providers;
    QTemporaryDir home;
};

TEST_F(AuthorizeCommand, GoogleThenYouTubeThenFlickr)
{
    const QString clientFile = home.filePath("client.json");
    QFile file(clientFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(providers.googleClientFile());
    file.close();

    Outcome google = run({"authorize", "google", "--client-file", clientFile, "--provider-base", providers.baseURL()});
    EXPECT_EQ(google.lastLine, R"(RESULT {"authorized":true})");
    EXPECT_EQ(google.exitCode, 0);
    EXPECT_EQ(stored(GooglePhotosClient::credentialsKey), providers.googleClientFile());
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->refreshToken, "refresh-1");

    EXPECT_EQ(run({"authorize", "youtube"}).lastLine, R"(RESULT {"authorized":true})");
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::youtubeTokenKey).value())->accessToken, "access-2");

    const Outcome refused = run({"authorize", "flickr", "--api-key", FakeProviders::flickrKey, "--api-secret", "wrong",
                                 "--provider-base", providers.baseURL()});
    EXPECT_EQ(refused.lastLine, R"(RESULT {"error":"Flickr: oauth_problem=signature_invalid"})");
    EXPECT_EQ(refused.exitCode, 1);

    EXPECT_EQ(run({"authorize", "flickr", "--api-key", FakeProviders::flickrKey, "--api-secret",
                   FakeProviders::flickrSecret, "--provider-base", providers.baseURL()})
                  .lastLine,
              R"(RESULT {"authorized":true})");
    EXPECT_EQ(FlickrAccess::decode(stored(FlickrClient::accessKey).value())->userID, FakeProviders::flickrUserID);

    const SettingsUserDefaults defaults(home.filePath("defaults.ini"));
    EXPECT_TRUE(defaults.boolean("authorized.googlePhotos"));
    EXPECT_TRUE(defaults.boolean("authorized.youtube"));
    EXPECT_TRUE(defaults.boolean("authorized.flickr"));
}

} // namespace
} // namespace kelvarro

#endif
