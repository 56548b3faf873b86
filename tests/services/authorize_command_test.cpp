/*
 * Runs the driver as a child process and checks its last output line, its exit code and what it
 * leaves in the keyring and the defaults file. Most checks go through run, which starts the child,
 * feeds its standard input and waits for its end; the signal test calls start and finish itself so
 * that it can act in between. Child and test share no memory: they meet in the temporary home
 * folder, at the fake providers' address and in the keyring. The tests exist only in builds that
 * define the driver's path.
 */
#ifdef KELVARRO_BENCH_PATH

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "storage/CredentialVault.h"
#include "support/FakeProviders.h"
#include "support/QtPrinters.h"
#include "support/SecretServiceSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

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

    // `input` is the driver's standard input; `secretVariable` its KELVARRO_FLICKR_API_SECRET.
    Outcome run(QStringList arguments, const QByteArray& input = {},
                const std::optional<QString>& secretVariable = std::nullopt)
    {
        QProcess process;
        start(process, arguments, QStringLiteral("curl -sSL -o /dev/null"), secretVariable);
        // Qt closes the channel once the bytes written have gone out. The close matters for
        // --api-secret -, where the driver reads its standard input: it is the end of file that
        // tells it no more will come.
        process.write(input);
        process.closeWriteChannel();
        return finish(process);
    }

    void start(QProcess& process, QStringList arguments, const QString& browser,
               const std::optional<QString>& secretVariable = std::nullopt)
    {
        // Both folders are the test's own temporary home, so the runs within one test build on the
        // same defaults.ini, while another test starts with an empty folder.
        arguments << "--home" << home.path() << "--support" << home.path() << "--browser" << browser;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the environment of whoever runs the tests. A secret exported there
        // would let a run succeed that must fail for want of one, so it is removed first and set
        // again only on request.
        environment.remove(QStringLiteral("KELVARRO_FLICKR_API_SECRET"));
        if (secretVariable)
            environment.insert(QStringLiteral("KELVARRO_FLICKR_API_SECRET"), *secretVariable);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARRO_BENCH_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(60000)) << process.errorString().toStdString();
    }

    Outcome finish(QProcess& process)
    {
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        // Trimming drops the final newline, which would otherwise leave an empty last element.
        // Splitting empty output still gives one empty element, so last() is valid even when the
        // driver printed nothing.
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        return {process.exitCode(), lines.last()};
    }

    // What the vault item holds now, read afresh from the keyring.
    std::optional<QByteArray> stored(const char* key)
    {
        KelvarroCredentialVault vault(Keychain::standard());
        return vault.load(QString::fromLatin1(key));
    }

    // The fake's Google client file in the home folder.
    QString writeClientFile()
    {
        const QString path = home.filePath("client.json");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes, and so flushes, when the method returns; a driver started after that
        // reads the whole file.
        file.write(providers.googleClientFile());
        return path;
    }

    FakeProviders providers;
    QTemporaryDir home;
};

TEST_F(AuthorizeCommand, GoogleThenYouTubeThenFlickr)
{
    const QString clientFile = writeClientFile();

    Outcome google = run({"authorize", "google", "--client-file", clientFile, "--provider-base", providers.baseURL()});
    EXPECT_EQ(google.lastLine, R"(RESULT {"authorized":true})");
    EXPECT_EQ(google.exitCode, 0);
    EXPECT_EQ(stored(GooglePhotosClient::credentialsKey), providers.googleClientFile());
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::tokenKey).value())->refreshToken, "refresh-1");

    // Neither a client file nor a provider address is given here: the command works from the
    // client the google run left in the keyring, so it has to come second.
    EXPECT_EQ(run({"authorize", "youtube"}).lastLine, R"(RESULT {"authorized":true})");
    EXPECT_EQ(GoogleToken::decode(stored(GooglePhotosClient::youtubeTokenKey).value())->accessToken, "access-2");

    // The refused attempt comes before the good one, which shows that a wrong secret does not
    // stand in the way of a later sign-in.
    const Outcome refused = run({"authorize", "flickr", "--api-key", FakeProviders::flickrKey, "--api-secret", "wrong",
                                 "--provider-base", providers.baseURL()});
    EXPECT_EQ(refused.lastLine, R"(RESULT {"error":"Flickr: oauth_problem=signature_invalid"})");
    EXPECT_EQ(refused.exitCode, 1);

    EXPECT_EQ(run({"authorize", "flickr", "--api-key", FakeProviders::flickrKey, "--api-secret",
                   FakeProviders::flickrSecret, "--provider-base", providers.baseURL()})
                  .lastLine,
              R"(RESULT {"authorized":true})");
    EXPECT_EQ(FlickrAccess::decode(stored(FlickrClient::accessKey).value())->userID, FakeProviders::flickrUserID);

    // Read after the last run, so a command that overwrote the flags of the ones before it would
    // be noticed.
    const SettingsUserDefaults defaults(home.filePath("defaults.ini"));
    EXPECT_TRUE(defaults.boolean("authorized.googlePhotos"));
    EXPECT_TRUE(defaults.boolean("authorized.youtube"));
    EXPECT_TRUE(defaults.boolean("authorized.flickr"));
}

// The secret can stay off the command line, where every local user could read it.
TEST_F(AuthorizeCommand, FlickrSecretFromStandardInputOrTheEnvironment)
{
    const QStringList flickr{"authorize",       "flickr",           "--api-key", FakeProviders::flickrKey,
                             "--provider-base", providers.baseURL()};
    const QByteArray authorized = R"(RESULT {"authorized":true})";
    const QString& secret = FakeProviders::flickrSecret;

    // The option comes first, also when the environment has another secret.
    const Outcome piped =
        run(flickr + QStringList{"--api-secret", "-"}, secret.toLatin1() + "\n", QStringLiteral("wrong"));
    // The fake refuses the secret "wrong", so success means that standard input was used. The
    // newline sent after the secret must be gone from the stored one.
    EXPECT_EQ(piped.lastLine, authorized);
    EXPECT_EQ(FlickrCredentials::decode(stored(FlickrClient::credentialsKey).value())->secret, secret);

    EXPECT_EQ(run(flickr, {}, secret).lastLine, authorized);

    // Standard input ends at once here. An empty secret from a chosen source gets a different
    // message than the lack of any source below.
    const Outcome empty = run(flickr + QStringList{"--api-secret", "-"});
    EXPECT_EQ(empty.lastLine, R"(RESULT {"error":"Enter both the Flickr API key and secret."})");
    EXPECT_EQ(empty.exitCode, 1);

    // The runs above left good credentials in the keyring, yet the command does not fall back on
    // them.
    const Outcome none = run(flickr);
    EXPECT_EQ(none.lastLine, "RESULT {\"error\":\"Give the Flickr API secret with --api-secret SECRET, on standard "
                             "input with --api-secret -, or in KELVARRO_FLICKR_API_SECRET\"}");
    EXPECT_EQ(none.exitCode, 1);
}

// The first SIGINT or SIGTERM while the driver waits for the browser ends the wait, and the
// command with its RESULT line. The browser here only notes that it was opened.
TEST_F(AuthorizeCommand, ASignalEndsTheWaitForTheBrowser)
{
    const QString clientFile = writeClientFile();

    const std::pair<QStringList, int> cases[] = {
        {{"authorize", "google", "--client-file", clientFile, "--provider-base", providers.baseURL()}, SIGINT},
        {{"authorize", "flickr", "--api-key", FakeProviders::flickrKey, "--api-secret", FakeProviders::flickrSecret,
          "--provider-base", providers.baseURL()},
         SIGTERM},
    };
    // Compared at the end instead of expecting no grants, so the check holds whatever the keyring
    // had before.
    const std::optional<QByteArray> googleGrant = stored(GooglePhotosClient::tokenKey);
    const std::optional<QByteArray> flickrAccess = stored(FlickrClient::accessKey);
    for (const auto& [arguments, signal] : cases) {
        SCOPED_TRACE(arguments.value(1).toStdString());
        // One marker file per provider; with a shared one the second case would see the first
        // case's marker and send its signal too early.
        const QString opened = home.filePath("opened-" + arguments.value(1));
        QProcess process;
        start(process, arguments, "sh -c \"touch " + opened + "\"");
        process.closeWriteChannel();
        // At most 6000 rounds of 10 ms, a minute in all. The signal must not go out before the
        // browser was opened, or it would not test the wait.
        for (int i = 0; i < 6000 && !QFile::exists(opened) && process.state() == QProcess::Running; ++i)
            QThread::msleep(10);
        ASSERT_TRUE(QFile::exists(opened)) << process.readAllStandardOutput().toStdString();
        QElapsedTimer ended;
        ended.start();
        ::kill(pid_t(process.processId()), signal);
        const Outcome outcome = finish(process);
        // The time is only recorded in the test report. The one limit on it is the minute that
        // finish allows.
        RecordProperty("ended_after_ms_" + arguments.value(1).toStdString(), int(ended.elapsed()));
        EXPECT_EQ(outcome.lastLine, R"(RESULT {"error":"The operation was cancelled"})");
        // The shell's convention for a command ended by a signal: SIGINT is 2 and gives 130,
        // SIGTERM is 15 and gives 143.
        EXPECT_EQ(outcome.exitCode, 128 + signal);
    }
    EXPECT_EQ(stored(GooglePhotosClient::tokenKey), googleGrant);
    EXPECT_EQ(stored(FlickrClient::accessKey), flickrAccess);
}

} // namespace
} // namespace kelvarro

#endif
